// Entry point of the review panel's shared library, opened by the Orvanta executable in panel
// mode only.
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QObject>
#include <QSessionManager>
#include <QSocketNotifier>

#include "panel/app_delegate.h"
#include "panel/application_bus.h"
#include "panel/panel_entry.h"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "store/json.h"

namespace {

bool OVSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// Whether Qt has somewhere to show the panel. The desktop platforms (the default, xcb and
// wayland, which falls back to xcb) need an X display or a Wayland socket; the others (offscreen,
// vnc, a frame buffer) draw without one and are left to Qt.
bool OVHasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  std::string name = platform != nullptr ? platform : "";
  name = name.substr(0, name.find_first_of(";:"));
  const bool desktop = name.empty() || name == "xcb" || name.rfind("wayland", 0) == 0;
  return !desktop || OVSet("DISPLAY") || OVSet("WAYLAND_DISPLAY");
}

// Without a display Qt would abort the process: a start that cannot be handed to a panel that
// runs (or, for a URL, that the bus starts) fails as a command does, with one failure object.
int runWithoutDisplay(const char* argv0, int launch, const char* url) {
  int argc = 1;
  char* argv[] = {const_cast<char*>(argv0), nullptr};
  QCoreApplication application(argc, argv);
  const QString urlText = url != nullptr ? QString::fromUtf8(url) : QString();
  switch (OVHandOverApplicationBus(static_cast<OVPanelLaunch>(launch), urlText)) {
    case OVBusClaim::kForwarded:
      return 0;
    case OVBusClaim::kFailed:
      return 1;
    case OVBusClaim::kAlone:
    case OVBusClaim::kPrimary:
      break;
  }
  // Started by the session bus: nobody reads the failure object, but the user's journal keeps
  // standard error. The bus passes on the environment it was given, not the desktop's.
  if (launch == kOVPanelLaunchService) {
    std::fputs(
        "Orvanta: the session bus started the review panel without a display (neither DISPLAY "
        "nor WAYLAND_DISPLAY is in its activation environment); run: "
        "dbus-update-activation-environment --systemd DISPLAY WAYLAND_DISPLAY XAUTHORITY\n",
        stderr);
    std::fflush(stderr);
  }
  Json failure = {{"ok", false},
                  {"error",
                   "The review panel needs a display: neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set."}};
  std::string text = OVSerializeJSON(failure) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 1;
}

// SIGTERM (logging out, `kill`), SIGHUP (the session or terminal going away) and SIGINT end
// the panel through the event loop, so that what runs at quit runs for them too. The handler
// only writes a byte to a socket that the loop watches.
int gSignalSocket[2] = {-1, -1};

void onEndingSignal(int) {
  const char byte = 1;
  const ssize_t ignored = ::write(gSignalSocket[0], &byte, 1);
  (void)ignored;
}

void quitOnEndingSignals(QApplication* application) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalSocket) != 0) {
    return;
  }
  auto* notifier = new QSocketNotifier(gSignalSocket[1], QSocketNotifier::Read, application);
  QObject::connect(notifier, &QSocketNotifier::activated, application, [application] {
    char byte = 0;
    while (::read(gSignalSocket[1], &byte, 1) > 0) {
    }
    application->quit();
  });
  struct sigaction action = {};
  action.sa_handler = onEndingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal, &action, nullptr);
}

int runPanel(const char* argv0, int launch, const char* url) {
  if (!OVHasDisplay()) return runWithoutDisplay(argv0, launch, url);
  // Qt sees only the program name: the URL and --gapplication-service are not Qt options.
  int argc = 1;
  char* argv[] = {const_cast<char*>(argv0), nullptr};
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orvanta"));
  QApplication::setDesktopFileName(QStringLiteral("com.pelmark.Orvanta"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.pelmark.Orvanta")));
  // Closing the panel only hides it; the application ends by Stop or from outside.
  QApplication::setQuitOnLastWindowClosed(false);

  OVAppDelegate delegate;
  QObject::connect(&delegate, &OVAppDelegate::terminateRequested, &application, &QApplication::quit,
                   Qt::QueuedConnection);
  // However the panel ends, the user's own view of the source comes back; the walk stays
  // resumable.
  quitOnEndingSignals(&application);
  QObject::connect(&application, &QApplication::aboutToQuit, &delegate,
                   &OVAppDelegate::releaseSourceView);
  QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate,
                   [&delegate](QSessionManager&) { delegate.releaseSourceView(); });

  const QString urlText = url != nullptr ? QString::fromUtf8(url) : QString();
  QObject busHost;
  switch (OVClaimApplicationBus(&delegate, &busHost, static_cast<OVPanelLaunch>(launch), urlText)) {
    case OVBusClaim::kForwarded:
      return 0;
    case OVBusClaim::kFailed:
      return 1;
    case OVBusClaim::kAlone:
      // Nobody could activate a service start: it launches as a plain start does.
      if (launch == kOVPanelLaunchService) launch = kOVPanelLaunchPlain;
      break;
    case OVBusClaim::kPrimary:
      break;
  }

  if (launch == kOVPanelLaunchURL) {
    delegate.openURLs({urlText});
    delegate.applicationDidFinishLaunching();
  } else if (launch == kOVPanelLaunchPlain) {
    delegate.applicationDidFinishLaunching();
  }
  // An activation start waits here for Activate or Open.
  return QApplication::exec();
}

}  // namespace

// The executable may carry its own C++ runtime, distinct from the one Qt brings in: no
// exception may cross into it.
extern "C" __attribute__((visibility("default"))) int OVPanelMain(const char* argv0, int launch,
                                                                  const char* url) {
  try {
    return runPanel(argv0, launch, url);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "Orvanta: the review panel failed: %s\n", failure.what());
  } catch (...) {
    std::fprintf(stderr, "Orvanta: the review panel failed\n");
  }
  return 1;
}
