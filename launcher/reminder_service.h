#pragma once

#include <QDBusContext>
#include <QObject>
#include <QSet>
#include <QString>

// The launcher's face on the session bus for the daily check, whose process ends soon after it
// reminds: com.pelmark.OrvantaLauncher, interface com.pelmark.OrvantaLauncher.Reminder. Remind
// posts the reminder through the freedesktop notification service with the action "Review now"
// and answers once the service took it (an error answer when it did not); a click on the
// reminder or its button, however late, asks for the review.
class OVReminderService : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.pelmark.OrvantaLauncher.Reminder")

 public:
  explicit OVReminderService(QObject* parent = nullptr);

  // Claims the name and exports Remind; false when there is no session bus or another launcher
  // holds the name (that one then takes the reminders).
  bool start();

 public slots:
  void Remind(const QString& identifier, const QString& title, const QString& body);

 signals:
  // "Review now" on one of the reminders this launcher posted.
  void reviewRequested();

 private slots:
  void onActionInvoked(uint id, const QString& action);
  void onClosed(uint id, uint reason);

 private:
  QSet<uint> posted_;  // the reminders still shown, by the service's id
};
