#include "panel/application_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTimer>

#include "panel/app_delegate.h"

namespace {

const QString kBusName = QStringLiteral("com.pelmark.Orvanta");
const QString kObjectPath = QStringLiteral("/com/pelmark/Orvanta");
const QString kApplicationInterface = QStringLiteral("org.freedesktop.Application");
const QString kChangeInterface = QStringLiteral("com.pelmark.Orvanta");
constexpr int kForwardTimeoutMs = 10000;

}  // namespace

OVApplicationAdaptor::OVApplicationAdaptor(QObject* host, OVAppDelegate* delegate)
    : QDBusAbstractAdaptor(host), delegate_(delegate) {}

void OVApplicationAdaptor::Activate(const QVariantMap&) {
  QTimer::singleShot(0, delegate_, [delegate = delegate_] {
    if (delegate->launched()) {
      delegate->applicationShouldHandleReopen();
    } else {
      delegate->applicationDidFinishLaunching();
    }
  });
}

void OVApplicationAdaptor::Open(const QStringList& uris, const QVariantMap&) {
  QTimer::singleShot(0, delegate_, [delegate = delegate_, uris] {
    const bool launching = !delegate->launched();
    delegate->openURLs(uris);
    if (launching) delegate->applicationDidFinishLaunching();
  });
}

void OVApplicationAdaptor::ActivateAction(const QString& name, const QVariantList&,
                                          const QVariantMap& platformData) {
  // "review", the reminder's "Review now": the walk starts or resumes on the panel, as a launch
  // or a reopen does, so that it shows the first due project.
  if (name == QLatin1String(kOVReviewAction)) Activate(platformData);
}

namespace {

// Hands a start to the panel that owns the name, or to the one the bus starts for the call:
// Activate for a plain start, Open with the URL for a URL start. True when it answered.
bool OVForward(QDBusConnection& bus, OVPanelLaunch launch, const QString& url) {
  QDBusMessage call;
  if (launch == kOVPanelLaunchURL) {
    call = QDBusMessage::createMethodCall(kBusName, kObjectPath, kApplicationInterface,
                                          QStringLiteral("Open"));
    call << QStringList{url} << QVariantMap();
  } else {
    call = QDBusMessage::createMethodCall(kBusName, kObjectPath, kApplicationInterface,
                                          QStringLiteral("Activate"));
    call << QVariantMap();
  }
  QDBusMessage answer = bus.call(call, QDBus::Block, kForwardTimeoutMs);
  return answer.type() == QDBusMessage::ReplyMessage;
}

// Whether the bus has a service file for the name, so that a call to it starts the panel.
bool OVActivatable(QDBusConnection& bus) {
  QDBusReply<QStringList> names = bus.interface()->activatableServiceNames();
  return names.isValid() && names.value().contains(kBusName);
}

bool OVRegistered(QDBusConnection& bus) {
  QDBusReply<bool> owned = bus.interface()->isServiceRegistered(kBusName);
  return owned.isValid() && owned.value();
}

}  // namespace

OVBusClaim OVHandOverApplicationBus(OVPanelLaunch launch, const QString& url) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return OVBusClaim::kAlone;
  if (launch == kOVPanelLaunchService) return OVBusClaim::kAlone;
  const bool startable = launch == kOVPanelLaunchURL && OVActivatable(bus);
  if (!startable && !OVRegistered(bus)) return OVBusClaim::kAlone;
  return OVForward(bus, launch, url) ? OVBusClaim::kForwarded : OVBusClaim::kFailed;
}

OVBusClaim OVClaimApplicationBus(OVAppDelegate* delegate, QObject* host, OVPanelLaunch launch,
                                 const QString& url) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // No session bus at all: the panel runs alone, reachable by nobody.
  if (!bus.isConnected() || bus.interface() == nullptr) return OVBusClaim::kAlone;

  // A URL start with no panel running: when the bus can start the panel as a service, it does,
  // and the URL goes there, so that the caller (xdg-open, a script) is not held until the panel
  // ends. A service that fails to start leaves this process to run the panel itself.
  if (launch == kOVPanelLaunchURL && !OVRegistered(bus) && OVActivatable(bus) &&
      OVForward(bus, launch, url)) {
    return OVBusClaim::kForwarded;
  }

  auto reply =
      bus.interface()->registerService(kBusName, QDBusConnectionInterface::DontQueueService,
                                       QDBusConnectionInterface::DontAllowReplacement);
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
    new OVApplicationAdaptor(host, delegate);
    bus.registerObject(kObjectPath, host, QDBusConnection::ExportAdaptors);
    bus.connect(QString(), kObjectPath, kChangeInterface, QStringLiteral("changed"), delegate,
                SLOT(externalChange()));
    return OVBusClaim::kPrimary;
  }
  if (!reply.isValid()) {
    // The bus refused the request itself: run as without a bus rather than not at all.
    return OVBusClaim::kAlone;
  }

  // Another panel runs: hand it this start and leave. An activation start finds the name taken
  // only when the bus started it twice; it has nothing to hand over.
  if (launch == kOVPanelLaunchService) return OVBusClaim::kForwarded;
  return OVForward(bus, launch, url) ? OVBusClaim::kForwarded : OVBusClaim::kFailed;
}
