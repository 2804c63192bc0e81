// Entry point of the review panel's shared library, opened by the Orvanta executable in panel
// mode only.
#include <QApplication>
#include <QIcon>
#include <QObject>

#include "panel/app_delegate.h"
#include "panel/application_bus.h"
#include "panel/panel_entry.h"

#include <cstdio>
#include <exception>

namespace {

int runPanel(const char* argv0, int launch, const char* url) {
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
