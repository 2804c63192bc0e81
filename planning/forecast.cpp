// Which projects fall due today and on each of the next days, by the due queue's own
// computation, assuming no further reviews. Read-only: no scan.
//
// Day k holds the projects that the due queue, run k days after now (at the same time of day),
// lists and did not list a day earlier; day 0 is the due queue of now itself.
#include "planning/planning.h"
#include "store/store.h"

Json OVReviewForecast(const Json& states, const Json& snapshot, OVInstant now, int64_t days) {
  constexpr std::chrono::milliseconds kDay = std::chrono::days(1);
  const std::vector<OVDueCandidate> candidates = OVDueCandidates(snapshot, states);
  std::vector<std::vector<const OVDueCandidate*>> byDay(static_cast<std::size_t>(days) + 1);
  int64_t overdue = 0;
  for (const OVDueCandidate& candidate : candidates) {
    if (!candidate.dueAt) continue;
    const auto ahead = (*candidate.dueAt - now).count();
    // Rounded up: due in (now + (k-1) days, now + k days] is day k; due by now is day 0.
    const int64_t day = ahead <= 0 ? 0 : (ahead - 1) / kDay.count() + 1;
    if (day > days) continue;
    byDay[static_cast<std::size_t>(day)].push_back(&candidate);
    // Overdue as the due queue counts it: at least one whole day past the due time.
    if (ahead <= -kDay.count()) ++overdue;
  }

  Json forecast = Json::array();
  int64_t total = 0;
  for (std::size_t day = 0; day < byDay.size(); ++day) {
    std::vector<const OVDueCandidate*>& due = byDay[day];
    OVSortInReviewOrder(due);
    Json projects = Json::array();
    for (const OVDueCandidate* candidate : due) {
      projects.push_back({
          {"id", candidate->id},
          {"name", candidate->name},
          {"category", candidate->category},
          {"interval_days", candidate->intervalDays},
          {"due_at", OVISO(*candidate->dueAt)},
      });
    }
    const OVInstant until = now + std::chrono::days(day);
    total += static_cast<int64_t>(due.size());
    forecast.push_back({
        {"day", day},
        {"date", OVISODay(until)},
        {"until", OVISO(until)},
        {"project_count", due.size()},
        {"projects", std::move(projects)},
    });
  }
  return Json{
      {"ok", true},
      {"days", days},
      {"now", OVISO(now)},
      {"overdue_count", overdue},
      {"project_count", total},
      {"forecast", std::move(forecast)},
  };
}
