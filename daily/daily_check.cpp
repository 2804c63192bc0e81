// The daily check: refresh the picture of Things and, once a day across every computer that
// shares the events folder, remind the user to review. The once-a-day rule lives in the shared
// log as a "reminder_claimed" event for the UTC day; there is no lock, so two computers that
// check before their logs have met both claim and both remind.
#include <time.h>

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

// The date of an instant in this computer's time zone, YYYY-MM-DD; empty when it cannot be
// told.
std::string localDay(OVInstant instant) {
  const time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(instant));
  ::tzset();
  struct tm local {};
  if (::localtime_r(&seconds, &local) == nullptr) return "";
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return std::string(text, length);
}

// Whether a claim already covers today: one for today's UTC day (the stored form every computer
// reads), or one made at an instant that falls on today here. The second keeps the reminder at
// one per local day where the UTC date changes in the middle of it.
bool claimedToday(const OVEvent& event, const std::string& utcDay, const std::string& today) {
  if (event.eventType != "reminder_claimed" || !event.detail) return false;
  if (event.detail->day == utcDay) return true;
  // Only a claim with a day counts, as before; its instant is when it was made.
  if (!event.detail->day) return false;
  std::optional<OVInstant> made = OVDateFromText(std::string_view(event.timestamp));
  return made && !today.empty() && localDay(*made) == today;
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
  const OVInstant now = OVNow();
  const std::string day = OVISO(now).substr(0, 10);
  const std::string today = localDay(now);
  for (const OVEvent& event : events) {
    if (claimedToday(event, day, today)) {
      result["claimed_elsewhere"] = true;
      return result;
    }
  }

  const bool notify = !OVEnvPresent("ORVANTA_NO_NOTIFICATION");
  // A reminder nobody could see is no reminder: no bus, a bus that does not answer, or nothing
  // on it that shows notifications. The day stays open for a later run (the hourly timer) that
  // finds the desktop up.
  std::unique_ptr<OVReminderPoster> poster;
  if (notify) {
    poster = OVReminderPoster::find();
    if (!poster) return result;
  }
  Json detail = {{"day", day}, {"due_count", dueCount}, {"advisory_count", advisoryCount}};
  if (!appendEventType("reminder_claimed", "", detail, error)) return std::nullopt;
  if (poster) {
    poster->post(OVReminderTitle(OVSourceDisplayName()), OVReminderBody(dueCount, advisoryCount),
                 OVReminderIdentifier(day));
  }
  result["notified"] = true;
  return result;
}
