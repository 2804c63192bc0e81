// The daily check: refresh the picture of Things and, once per UTC day across every computer
// that shares the events folder, remind the user to review. The once-a-day rule lives in the
// shared log as a "reminder_claimed" event for the day; there is no lock, so two computers
// that check before their logs have met both claim and both remind.
#include "daily/reminder.h"
#include "platform/notification.h"
#include "source/project_source.h"
#include "store/clock.h"
#include "store/roots.h"
#include "store/store.h"

namespace {

std::size_t listLength(const Json& result, std::string_view key) {
  const Json* list = OVList(result, key);
  return list != nullptr ? list->size() : 0;
}

}  // namespace

std::optional<Json> OVReviewStore::dailyCheck(OVStoreError* error) {
  // The scan's list of records answers the claim too: the log is read once.
  OVEventList events;
  std::optional<Json> scan = scanAndReconcileKeeping(&events, nullptr, error);
  if (!scan) return std::nullopt;
  const std::size_t dueCount = listLength(*scan, "due_projects");
  const std::size_t advisoryCount = listLength(*scan, "advisory_projects");
  Json result = {{"ok", true},
                 {"due_project_count", dueCount},
                 {"advisory_project_count", advisoryCount},
                 {"notified", false}};
  // Nothing to remind of: the day stays open for a later run that finds work.
  if (dueCount == 0 && advisoryCount == 0) return result;

  // The timestamp text is UTC, so the claim day is the UTC date, not the local one.
  const std::string day = OVISO(OVNow()).substr(0, 10);
  for (const OVEvent& event : events) {
    if (event.eventType == "reminder_claimed" && event.detail && event.detail->day == day) {
      result["claimed_elsewhere"] = true;
      return result;
    }
  }

  const bool notify = !OVEnvPresent("ORVANTA_NO_NOTIFICATION");
  // A reminder nobody could see is no reminder: the day stays open for a later run (the hourly
  // timer) that finds the desktop's notifier up.
  if (notify && OVNotificationServiceMissing()) return result;
  Json detail = {{"day", day}, {"due_count", dueCount}, {"advisory_count", advisoryCount}};
  if (!appendEventType("reminder_claimed", "", detail, error)) return std::nullopt;
  if (notify) {
    OVPostNotification(OVReminderTitle(OVSourceDisplayName()),
                       OVReminderBody(dueCount, advisoryCount), OVReminderIdentifier(day));
  }
  result["notified"] = true;
  return result;
}
