#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class OVGlobalHotKey;
class OVReminderService;

// The launcher's fixed texts and the application path, shared by main and the delegate.
namespace OVLauncher {

inline constexpr const char* kTitle = "Review";
// The shortcut as this platform names its keys ("Alt+Super+R" on Linux, "Option-Command-R"
// on macOS), defined beside the platform's key grab.
extern const char* const kShortcutName;
// The project source an unset or empty ORVANTA_SOURCE means here ("Taskwarrior" on Linux),
// defined there too.
extern const char* const kDefaultSourceName;
inline constexpr const char* kMarkCurrentURL = "orvanta://mark-current";

// The tray item's tool tip, "Start or resume Things project review", naming the source that
// ORVANTA_SOURCE chooses as Orvanta does; " (global shortcut unavailable)" follows when the
// shortcut could not be registered.
QString toolTip(bool shortcutAvailable);

// The Orvanta executable beside this one: the folder of /proc/self/exe joined with "Orvanta".
QString applicationPath();
// Whether anything (file or folder, symbolic links followed) exists at the path.
bool applicationExists(const QString& path);
// Why the review application at `path` cannot be started, or an empty text when it can: it
// must be an executable file, and a session bus that starts the panel (its D-Bus service) must
// pass it a display, which the user's service manager then has in its environment.
QString startFailure(const QString& path);
// The command that gives the session bus and the service manager the desktop's display.
inline constexpr const char* kActivationFix =
    "dbus-update-activation-environment --systemd DISPLAY WAYLAND_DISPLAY XAUTHORITY";
// Writes one line to standard output or standard error and flushes it at once.
void printLine(const QString& line);
void printError(const QString& line);

}  // namespace OVLauncher

// The tray launcher: the tray item "Review", the global shortcut Alt+Super+R (Option-Command-R)
// and the two actions they run. Everything happens on the main thread; the delegate owns the
// tray item, its menu and the shortcut until it is destroyed.
class OVLauncherDelegate : public QObject {
  Q_OBJECT

 public:
  explicit OVLauncherDelegate(QObject* parent = nullptr);
  ~OVLauncherDelegate() override;
  OVLauncherDelegate(const OVLauncherDelegate&) = delete;
  OVLauncherDelegate& operator=(const OVLauncherDelegate&) = delete;

  // Launch: the tray item (shown now, or as soon as a tray appears), the shortcut, the start
  // message.
  void applicationDidFinishLaunching();
  // Quit: releases the shortcut and removes the tray item.
  void applicationWillTerminate();

 public slots:
  // Opens orvanta://mark-current with the desktop's handler for the scheme.
  void markCurrentReview();
  // Starts the Orvanta executable without arguments, detached.
  void openReview();
  // The same, for "Review now" on a reminder that the daily check handed to this launcher.
  void openReviewFromReminder();

 private:
  void registerReviewHotKey();
  void showStatusItemWhenTrayAppears();
  void deliverWith(const QString& opener);
  void launchOrvanta(const QString& message);

  std::unique_ptr<QMenu> menu_;            // a menu has no parent object: owned here
  QSystemTrayIcon* statusItem_ = nullptr;  // the rest are owned as child objects
  OVGlobalHotKey* reviewHotKey_ = nullptr;
  OVReminderService* reminders_ = nullptr;
  QTimer* trayRetry_ = nullptr;
  int trayAttempts_ = 0;
};
