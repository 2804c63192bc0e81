// OrvantaLauncher: with "--check" a three-line report of the installation, otherwise the tray
// launcher, which runs until it is ended from outside.
#include "launcher/launcher_delegate.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int check(int argc, char** argv) {
  // The bus is asked whether it can start the panel; no window, no display needed.
  QCoreApplication application(argc, argv);
  QString path = OVLauncher::applicationPath();
  bool exists = OVLauncher::applicationExists(path);
  const QString failure = exists ? OVLauncher::startFailure(path) : QString();
  QString state = QStringLiteral("ok");
  if (!exists) {
    state = QStringLiteral("missing");
  } else if (!failure.isEmpty()) {
    state = QStringLiteral("not ok: %1").arg(failure);
  }
  OVLauncher::printLine(
      QStringLiteral("menu_bar_control: %1").arg(QLatin1String(OVLauncher::kTitle)));
  OVLauncher::printLine(
      QStringLiteral("global_shortcut: %1").arg(QLatin1String(OVLauncher::kShortcutName)));
  OVLauncher::printLine(QStringLiteral("review_app: %1 %2").arg(path, state));
  return exists && failure.isEmpty() ? 0 : 1;
}

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// Whether Qt has somewhere to put the tray item. The desktop platforms (the default, xcb and
// wayland, which falls back to xcb) need an X display or a Wayland socket; the others
// (offscreen and the like) draw without one and are left to Qt.
bool hasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  std::string name = platform != nullptr ? platform : "";
  name = name.substr(0, name.find_first_of(";:"));
  const bool desktop = name.empty() || name == "xcb" || name.rfind("wayland", 0) == 0;
  return !desktop || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
}

// SIGTERM, SIGINT and SIGHUP (the session or terminal going away) become a byte in a pipe that
// the main loop reads, so that the launcher quits through its event loop and cleans up.
int quitPipe[2] = {-1, -1};
// Whether the main loop runs (main thread only). A quit signal that comes before, while the
// launch waits for the portal's dialog, ends the process at once: QCoreApplication::quit does
// nothing outside the main loop, there is nothing to save, and the bus and the X server release
// the shortcut and the tray item of a process that is gone.
bool mainLoopRunning = false;

void onQuitSignal(int) {
  int saved = errno;
  char byte = 1;
  ssize_t ignored = ::write(quitPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

void quitOnSignals(QApplication& app) {
  if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char buffer[16];
    while (::read(quitPipe[0], buffer, sizeof buffer) > 0) {
    }
    if (!mainLoopRunning) {
      std::fflush(nullptr);
      ::_exit(0);
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  for (int index = 1; index < argc; ++index) {
    if (std::strcmp(argv[index], "--check") == 0) return check(argc, argv);
  }

  // Without a display Qt would abort: one line and the status of a failed start instead (-1,
  // as the shortcut reports a missing display).
  if (!hasDisplay()) {
    OVLauncher::printError(
        QStringLiteral("Could not start OrvantaLauncher: no display (neither DISPLAY nor "
                       "WAYLAND_DISPLAY is set)"));
    return -1;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("OrvantaLauncher"));
  // The tray item's title: the XEmbed window's name is read from here (Qt 6.4 gives a
  // StatusNotifierItem the application name as its Title instead).
  QApplication::setApplicationDisplayName(QString::fromLatin1(OVLauncher::kTitle));
  QApplication::setDesktopFileName(QStringLiteral("com.pelmark.OrvantaLauncher"));
  // An accessory: no window of its own, and closing a menu never ends it.
  QApplication::setQuitOnLastWindowClosed(false);
  quitOnSignals(app);

  OVLauncherDelegate delegate;
  // Session end reaches the application as a quit; the delegate cleans up on every way out.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                   &OVLauncherDelegate::applicationWillTerminate);
  delegate.applicationDidFinishLaunching();
  mainLoopRunning = true;
  app.exec();
  return 0;
}
