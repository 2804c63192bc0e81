/*
 * Turns a Remind call from the session bus into a desktop notification, and a click on that
 * notification back into reviewRequested. start() has to succeed first, since it claims the name,
 * exports the slots and subscribes to the notification service's two signals. Remind sends Notify
 * without blocking, and the reply puts the new id into posted_. onActionInvoked reacts only to ids
 * in that set, and onClosed takes them out.
 */
#include "launcher/reminder_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString kBusName = QStringLiteral("com.pelmark.OrvantaLauncher");
const QString kObjectPath = QStringLiteral("/com/pelmark/OrvantaLauncher");
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kReviewAction = QStringLiteral("review");
const QString kActionLabel = QStringLiteral("Review now");
// The bus may start the notification service for the first reminder.
constexpr int kNotifyTimeoutMs = 20000;

}  // namespace

OVReminderService::OVReminderService(QObject* parent) : QObject(parent) {}

bool OVReminderService::start() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  auto reply =
      bus.interface()->registerService(kBusName, QDBusConnectionInterface::DontQueueService,
                                       QDBusConnectionInterface::DontAllowReplacement);
  // Two different failures: an invalid reply means the bus call itself failed, while a name held
  // elsewhere gives a valid reply with a value other than ServiceRegistered.
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    return false;
  }
  if (!bus.registerObject(kObjectPath, this, QDBusConnection::ExportAllSlots)) return false;
  // Heard before any reminder is posted, so that no click comes before we listen.
  bus.connect(QString(), kNotificationsPath, kNotifications, QStringLiteral("ActionInvoked"), this,
              SLOT(onActionInvoked(uint, QString)));
  bus.connect(QString(), kNotificationsPath, kNotifications, QStringLiteral("NotificationClosed"),
              this, SLOT(onClosed(uint, uint)));
  return true;
}

void OVReminderService::Remind(const QString&, const QString& title, const QString& body) {
  // The answer waits for the notification service's, without holding the main loop.
  setDelayedReply(true);
  // message() and connection() refer to the current call only while this slot runs, so the lambda
  // keeps copies to answer the right caller later.
  QDBusMessage request = message();
  QDBusConnection bus = connection();
  QDBusMessage notify = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath,
                                                       kNotifications, QStringLiteral("Notify"));
  // "default" is a click on the reminder itself; "review" its button.
  const QStringList actions{QStringLiteral("default"), kActionLabel, kReviewAction, kActionLabel};
  const QVariantMap hints{{QStringLiteral("sound-name"), QStringLiteral("message-new-instant")},
                          {QStringLiteral("desktop-entry"), QStringLiteral("com.pelmark.Orvanta")}};
  // Id 0 asks for a new notification, so a second reminder does not replace the first; -1 leaves
  // the expiry time to the service.
  notify << QStringLiteral("Orvanta") << uint(0) << QString() << title << body << actions << hints
         << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify, kNotifyTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, request, bus](QDBusPendingCallWatcher* call) mutable {
            QDBusPendingReply<uint> reply = *call;
            if (reply.isError()) {
              bus.send(request.createErrorReply(reply.error()));
            } else {
              posted_.insert(reply.value());
              bus.send(request.createReply());
            }
            call->deleteLater();
          });
}

void OVReminderService::onActionInvoked(uint id, const QString& action) {
  // The signal also arrives for other programs' notifications: with posted_ holding 7, a click on
  // 9 is ignored.
  if (!posted_.contains(id)) return;
  if (action == QLatin1String("default") || action == kReviewAction) emit reviewRequested();
}

void OVReminderService::onClosed(uint id, uint) {
  // A closed id must go, as the service may later give the same number to another program's
  // notification. Removing an unknown id does nothing.
  posted_.remove(id);
}
