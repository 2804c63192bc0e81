#include "launcher/hot_key_portal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QList>
#include <QRandomGenerator>

namespace {

const QString kPortalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// The shortcut as the portal knows it: a stable id (the desktop remembers the user's choice of
// keys under it), what it does, and the keys we would like, in the freedesktop shortcuts
// notation.
const QString kShortcutID = QStringLiteral("mark-current");
const QString kShortcutDescription =
    QStringLiteral("Mark the project on the review panel reviewed");
const QString kPreferredTrigger = QStringLiteral("ALT+LOGO+r");

// A method call that fails at once (no such interface, no portal) is answered within this.
constexpr int kCallTimeoutMs = 25000;
constexpr int kCloseTimeoutMs = 2000;

// One entry of BindShortcuts' a(sa{sv}).
struct OVPortalShortcutEntry {
  QString id;
  QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const OVPortalShortcutEntry& entry) {
  argument.beginStructure();
  argument << entry.id << entry.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, OVPortalShortcutEntry& entry) {
  argument.beginStructure();
  argument >> entry.id >> entry.properties;
  argument.endStructure();
  return argument;
}

// A token for a request or session path element: letters and digits only.
QString OVToken(const char* prefix) {
  return QStringLiteral("%1%2")
      .arg(QLatin1String(prefix))
      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// The Request path the portal will use for a token: the caller's unique name without its
// colon and with dots as underscores, as the portal documents it.
QString OVRequestPath(const QDBusConnection& bus, const QString& token) {
  QString sender = bus.baseService();
  sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
  return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

}  // namespace

Q_DECLARE_METATYPE(OVPortalShortcutEntry)

OVPortalShortcut::OVPortalShortcut(QObject* parent) : QObject(parent) {
  qDBusRegisterMetaType<OVPortalShortcutEntry>();
  qDBusRegisterMetaType<QList<OVPortalShortcutEntry>>();
}

OVPortalShortcut::~OVPortalShortcut() {
  release();
}

int OVPortalShortcut::request(const QString& method, const QList<QVariant>& arguments,
                              const QString& token, QVariantMap* results, QString* reason) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Subscribed before the call, as the portal asks: the Response may come before the call's
  // own answer does.
  const QString path = OVRequestPath(bus, token);
  answered_ = false;
  bus.connect(kPortalName, path, kRequestInterface, QStringLiteral("Response"), this,
              SLOT(onResponse(uint, QVariantMap)));
  QDBusMessage call =
      QDBusMessage::createMethodCall(kPortalName, kPortalPath, kShortcutsInterface, method);
  call.setArguments(arguments);
  QDBusMessage answer = bus.call(call, QDBus::Block, kCallTimeoutMs);
  int code = -1;
  if (answer.type() != QDBusMessage::ReplyMessage) {
    *reason = answer.errorMessage().isEmpty() ? answer.errorName() : answer.errorMessage();
  } else {
    // The dialog a desktop shows for the first bind may take the user a while: no time limit,
    // but a portal that goes away meanwhile ends the wait.
    QDBusServiceWatcher portalGone(kPortalName, bus, QDBusServiceWatcher::WatchForUnregistration);
    bool gone = false;
    connect(&portalGone, &QDBusServiceWatcher::serviceUnregistered, this, [&gone] { gone = true; });
    QEventLoop wait;
    while (!answered_ && !gone) {
      wait.processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (answered_) {
      code = static_cast<int>(response_);
      *results = results_;
    } else {
      *reason = QStringLiteral("the portal went away");
    }
  }
  bus.disconnect(kPortalName, path, kRequestInterface, QStringLiteral("Response"), this,
                 SLOT(onResponse(uint, QVariantMap)));
  return code;
}

OVPortalShortcut::Outcome OVPortalShortcut::bind(QString* reason) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    *reason = QStringLiteral("no session bus");
    return Outcome::kUnavailable;
  }
  // A portal without GlobalShortcuts (or none at all) has no version to read for it.
  QDBusMessage probe = QDBusMessage::createMethodCall(
      kPortalName, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  probe << kShortcutsInterface << QStringLiteral("version");
  QDBusMessage version = bus.call(probe, QDBus::Block, kCallTimeoutMs);
  if (version.type() != QDBusMessage::ReplyMessage) {
    *reason = version.errorMessage();
    return Outcome::kUnavailable;
  }

  QVariantMap results;
  const QString sessionToken = OVToken("orvanta_session_");
  QVariantMap sessionOptions{{QStringLiteral("handle_token"), OVToken("orvanta_")},
                             {QStringLiteral("session_handle_token"), sessionToken}};
  int code =
      request(QStringLiteral("CreateSession"), {sessionOptions},
              sessionOptions.value(QStringLiteral("handle_token")).toString(), &results, reason);
  if (code != 0) {
    if (code == 1) *reason = QStringLiteral("the portal's dialog was cancelled");
    if (code == 2) *reason = QStringLiteral("the portal refused the session");
    return Outcome::kRefused;
  }
  sessionHandle_ = results.value(QStringLiteral("session_handle")).toString();
  if (sessionHandle_.isEmpty()) {
    *reason = QStringLiteral("the portal gave no session");
    return Outcome::kRefused;
  }
  // Presses come as Activated signals of the portal for our session.
  bus.connect(kPortalName, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
              SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));

  QList<OVPortalShortcutEntry> shortcuts{
      {kShortcutID,
       {{QStringLiteral("description"), kShortcutDescription},
        {QStringLiteral("preferred_trigger"), kPreferredTrigger}}}};
  const QString bindToken = OVToken("orvanta_");
  QVariantMap bindOptions{{QStringLiteral("handle_token"), bindToken}};
  code = request(QStringLiteral("BindShortcuts"),
                 {QVariant::fromValue(QDBusObjectPath(sessionHandle_)),
                  QVariant::fromValue(shortcuts), QString(), bindOptions},
                 bindToken, &results, reason);
  if (code == 0) return Outcome::kBound;
  if (code == 1) *reason = QStringLiteral("the portal's dialog was cancelled");
  if (code == 2) *reason = QStringLiteral("the portal refused the shortcut");
  release();
  return Outcome::kRefused;
}

void OVPortalShortcut::release() {
  if (sessionHandle_.isEmpty()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.disconnect(kPortalName, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
                 SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
  // Closing the session unbinds its shortcuts. Waited for briefly, so that a launcher on its
  // way out does not leave before the message did.
  bus.call(QDBusMessage::createMethodCall(kPortalName, sessionHandle_, kSessionInterface,
                                          QStringLiteral("Close")),
           QDBus::Block, kCloseTimeoutMs);
  sessionHandle_.clear();
}

void OVPortalShortcut::onResponse(uint response, const QVariantMap& results) {
  response_ = response;
  results_ = results;
  answered_ = true;
}

void OVPortalShortcut::onActivated(const QDBusObjectPath& session, const QString& shortcut,
                                   qulonglong, const QVariantMap&) {
  if (session.path() == sessionHandle_ && shortcut == kShortcutID) emit activated();
}
