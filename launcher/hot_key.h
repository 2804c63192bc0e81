#pragma once

#include <QObject>
#include <memory>

// The system-wide shortcut Option-Command-R (Alt+Super+R on a PC keyboard). One header, one
// source file per operating system: on Linux a passive X11 key grab on the root window, made
// on an X connection of its own and read from the main loop. Whatever the platform lacks (no
// X display, a combination another program holds) comes back as a failed registration with a
// non-zero status; `pressed` is emitted on the main thread once per physical press (a held
// key's auto-repeat is not a press).
class OVGlobalHotKey : public QObject {
  Q_OBJECT

 public:
  // Statuses of a failed registration besides the platform's own error codes (on X11 the X
  // error code of the refused grab: BadAccess, 10, when another client holds the combination).
  static constexpr int kNoDisplay = -1;  // no display server to register with
  static constexpr int kNoKeyCode = -2;  // the keyboard map has no key for the letter R

  explicit OVGlobalHotKey(QObject* parent = nullptr);
  ~OVGlobalHotKey() override;
  OVGlobalHotKey(const OVGlobalHotKey&) = delete;
  OVGlobalHotKey& operator=(const OVGlobalHotKey&) = delete;

  // Registers the shortcut and waits for the answer. Returns 0 on success, else the status; a
  // failed registration leaves nothing registered and nothing open.
  int registerHotKey();
  // Releases the shortcut; safe to call more than once, and when nothing is registered.
  void unregisterHotKey();
  bool isRegistered() const;

 signals:
  void pressed();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
