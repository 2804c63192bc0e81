#include "panel/application_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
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

void OVApplicationAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {
}

OVBusClaim OVClaimApplicationBus(OVAppDelegate* delegate, QObject* host, OVPanelLaunch launch,
                                 const QString& url) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // No session bus at all: the panel runs alone, reachable by nobody.
  if (!bus.isConnected() || bus.interface() == nullptr) return OVBusClaim::kAlone;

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
  return answer.type() == QDBusMessage::ReplyMessage ? OVBusClaim::kForwarded : OVBusClaim::kFailed;
}
