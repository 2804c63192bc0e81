// Review statistics over the last days: reviews per ISO week and per device, undone reviews,
// how many came on time, how late the late ones were, and the projects longest without a
// review. Read-only: built from the log and the stored snapshot, with no scan.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "planning/planning.h"
#include "store/state_fold.h"
#include "store/store.h"

namespace {

using std::chrono::days;
using std::chrono::sys_days;

constexpr int64_t kLongestUnreviewedCount = 5;

// The Monday (UTC) that starts the ISO week of an instant.
sys_days mondayOf(OVInstant instant) {
  const sys_days day = std::chrono::floor<days>(instant);
  const unsigned weekday = std::chrono::weekday(day).iso_encoding();  // Monday 1 ... Sunday 7
  return day - days(weekday - 1);
}

// The ISO week of a Monday as "YYYY-Www": the week belongs to the year of its Thursday.
std::string isoWeekName(sys_days monday) {
  const sys_days thursday = monday + days(3);
  const std::chrono::year_month_day date(thursday);
  const sys_days january1 = sys_days(date.year() / std::chrono::January / 1);
  const int64_t week = (thursday - january1).count() / 7 + 1;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-W%02d", int(date.year()), int(week));
  return text;
}

std::string dateText(sys_days day) {
  return OVISODay(OVInstant(day));
}

// Days as a number with two decimals: lateness is rarely a whole number of days.
Json daysValue(double seconds) {
  return std::round(seconds / 864.0) / 100.0;
}

// Review requests made in the window, and how many of them a later review answered. A request
// closes as the fold closes it: answered by a review that was not undone, or unanswered by a
// withdrawal.
struct RequestTally {
  int64_t made = 0;
  int64_t answered = 0;
  std::unordered_map<std::string_view, int64_t> waiting;  // per project, made in the window

  // The next record of a project, in log order, that the fold applies.
  void take(const OVEvent& event, OVInstant since, OVInstant now) {
    if (event.eventType == "review_requested") {
      const auto at = OVDateFromText(event.timestamp);
      if (at && *at > since && *at <= now) {
        ++made;
        ++waiting[event.projectID];
      }
      return;
    }
    const bool reviewed = event.eventType == "reviewed";
    if (!reviewed && event.eventType != "review_request_withdrawn") return;
    auto found = waiting.find(event.projectID);
    if (found == waiting.end()) return;
    if (reviewed) answered += found->second;
    waiting.erase(found);
  }
};

}  // namespace

std::string OVISOWeek(OVInstant instant) {
  return isoWeekName(mondayOf(instant));
}

Json OVReviewStats(const OVEventList& events, const Json& snapshot, OVInstant now, int64_t days) {
  const OVInstant since = now - std::chrono::days(days);

  // Every ISO week that the window touches, weeks without reviews included.
  std::map<sys_days, int64_t> weeks;
  for (sys_days monday = mondayOf(since); monday <= mondayOf(now); monday += std::chrono::days(7)) {
    weeks.emplace(monday, 0);
  }

  int64_t reviews = 0, undone = 0, onTime = 0;
  std::vector<double> lateness;  // seconds past the due time, of the late reviews
  std::map<std::string, int64_t> devices;
  RequestTally requests;
  OVFoldReplay fold(events);
  for (const OVEvent& event : events) {
    if (!event.projectID.empty() && !fold.isUndone(event)) requests.take(event, since, now);
    if (event.eventType == "reviewed" && !event.projectID.empty()) {
      const auto at = OVDateFromText(event.timestamp);
      if (at && *at > since && *at <= now) {
        if (fold.isUndone(event)) {
          ++undone;
        } else {
          ++reviews;
          ++weeks[mondayOf(*at)];
          ++devices[event.deviceID];
          // The due time in force at that moment: the project's state just before this review.
          // A review request does not move it: a requested review cannot come before its
          // request, and requests are counted apart.
          const auto due = OVScheduledDueTimeOfState(fold.stateOf(event.projectID));
          if (!due || *at <= *due) {
            ++onTime;
          } else {
            lateness.push_back(OVSecondsBetween(*due, *at));
          }
        }
      }
    }
    fold.apply(event);
  }

  Json perWeek = Json::array();
  for (const auto& [monday, count] : weeks) {
    perWeek.push_back(
        {{"week", isoWeekName(monday)}, {"starts_on", dateText(monday)}, {"review_count", count}});
  }
  std::vector<std::pair<std::string, int64_t>> byDevice(devices.begin(), devices.end());
  std::stable_sort(byDevice.begin(), byDevice.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  Json perDevice = Json::array();
  for (const auto& [device, count] : byDevice) {
    perDevice.push_back(
        {{"device_id", device.empty() ? Json() : Json(device)}, {"review_count", count}});
  }

  Json median, worst;
  if (!lateness.empty()) {
    std::sort(lateness.begin(), lateness.end());
    const std::size_t middle = lateness.size() / 2;
    median = daysValue(lateness.size() % 2 == 1 ? lateness[middle]
                                                : (lateness[middle - 1] + lateness[middle]) / 2);
    worst = daysValue(lateness.back());
  }

  // The projects that the due queue judges, longest without a review first.
  const Json states = fold.states();
  std::vector<OVDueCandidate> candidates = OVDueCandidates(snapshot, states);
  std::vector<std::pair<OVReviewAge, const OVDueCandidate*>> ages;
  for (const OVDueCandidate& candidate : candidates) {
    ages.emplace_back(OVReviewAgeOfState(candidate.id, *candidate.state), &candidate);
  }
  std::stable_sort(ages.begin(), ages.end(), [](const auto& a, const auto& b) {
    return OVLongerUnreviewed(a.first, b.first);
  });
  Json longest = Json::array();
  for (const auto& [age, candidate] : ages) {
    if (static_cast<int64_t>(longest.size()) == kLongestUnreviewedCount) break;
    const Json* last = OVMember(*candidate->state, "last_reviewed_at");
    longest.push_back({
        {"id", candidate->id},
        {"name", candidate->name},
        {"last_reviewed_at", last != nullptr ? *last : Json()},
        {"days_since_review",
         age.lastReviewedAt ? Json(OVWholeDaysBetween(*age.lastReviewedAt, now)) : Json()},
    });
  }

  return Json{
      {"ok", true},
      {"days", days},
      {"since", OVISO(since)},
      {"until", OVISO(now)},
      {"review_count", reviews},
      {"undone_review_count", undone},
      {"on_time_count", onTime},
      {"late_count", reviews - onTime},
      {"on_time_share",
       reviews > 0 ? Json(std::round(double(onTime) * 1000.0 / double(reviews)) / 1000.0) : Json()},
      {"median_lateness_days", median},
      {"worst_lateness_days", worst},
      {"reviews_per_week", std::move(perWeek)},
      {"reviews_per_device", std::move(perDevice)},
      {"longest_unreviewed", std::move(longest)},
      {"review_request_count", requests.made},
      {"answered_request_count", requests.answered},
  };
}
