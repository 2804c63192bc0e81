#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "panel/panel_entry.h"

class OVAppDelegate;

// The panel's action on the bus, as the reminder and the desktop ask for it.
inline constexpr const char* kOVReviewAction = "review";

// The session-bus face of the panel: org.freedesktop.Application on /com/pelmark/Orvanta under
// the bus name com.pelmark.Orvanta. Activate reopens the panel and Open delivers URLs; both
// queue their work on the main loop and answer at once. The first of them completes a launch
// that was started by D-Bus activation.
class OVApplicationAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  OVApplicationAdaptor(QObject* host, OVAppDelegate* delegate);

 public slots:
  void Activate(const QVariantMap& platformData);
  void Open(const QStringList& uris, const QVariantMap& platformData);
  // The one action, "review" (the daily reminder's "Review now"), does what Activate does;
  // any other name does nothing.
  void ActivateAction(const QString& name, const QVariantList& parameter,
                      const QVariantMap& platformData);

 private:
  OVAppDelegate* delegate_;
};

// What a start of the panel turned out to be on the session bus.
enum class OVBusClaim {
  kPrimary,    // this process owns the name: it runs the panel
  kAlone,      // there is no session bus: it runs the panel, reachable by nobody
  kForwarded,  // another panel owns the name and took the request: exit 0
  kFailed,     // another panel owns the name but did not answer: exit 1
};

// A start with no display to show the panel on: hands it to the running panel, or for a URL to
// the panel the bus can start as a service; kAlone when there is nobody to hand it to (or no
// bus), kFailed when the receiver did not answer. Claims nothing.
OVBusClaim OVHandOverApplicationBus(OVPanelLaunch launch, const QString& url);

// Claims the bus name, exports the interface and observes the change signal; or, when another
// panel holds the name, hands it the launch (Activate, or Open with `url`). A URL start with no
// panel running goes to a panel that the bus starts as a service, when it has a service file
// for the name.
OVBusClaim OVClaimApplicationBus(OVAppDelegate* delegate, QObject* host, OVPanelLaunch launch,
                                 const QString& url);
