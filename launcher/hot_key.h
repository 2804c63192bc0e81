#pragma once

#include <QObject>
#include <QString>
#include <memory>

// The system-wide shortcut Option-Command-R (Alt+Super+R on a PC keyboard). One header, one
// source file per operating system: on Linux a passive X11 key grab on the root window, made
// on an X connection of its own and read from the main loop; in a Wayland session, where an
// X11 grab sees only keys typed into X11 windows, the desktop portal's GlobalShortcuts
// (hot_key_portal.cpp) instead, and the X11 grab only when there is no such portal. Whatever
// the platform lacks (no X display, a combination another program holds, a portal that says
// no) comes back as a failed registration with a non-zero status; `pressed` is emitted on the
// main thread once per physical press (a held key's auto-repeat is not a press).
class OVGlobalHotKey : public QObject {
  Q_OBJECT

 public:
  // Statuses of a failed registration besides the platform's own error codes (on X11 the X
  // error code of the refused grab: BadAccess, 10, when another client holds the combination).
  static constexpr int kNoDisplay = -1;      // no display server to register with
  static constexpr int kNoKeyCode = -2;      // the keyboard map has no key for the letter R
  static constexpr int kPortalRefused = -3;  // the portal refused, or its dialog was cancelled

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
  // Why the last registration failed, as the launcher reports it: the status number, or the
  // portal's answer in words. Empty after a successful one.
  QString failureReason() const;

 signals:
  void pressed();

 private:
  int grabOnX11();

  struct State;
  std::unique_ptr<State> state_;
};
