#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/clock.h"
#include "store/event.h"
#include "store/json.h"

// The due queue and the early advisories from already folded project states (the object from
// project id to state that statesFromEvents returns), so that a caller holding the states
// folds the log once for both.
Json OVDueQueueFromStates(const Json& snapshot, const Json& states);
Json OVAdvisoriesFromStates(const Json& snapshot, const Json& states, const Json& dueProjects);

// --- The due computation, shared by the due queue and the forecast ---

// The review interval a state applies: its `interval_days`, or the default where that is 0 or
// missing.
int64_t OVAppliedInterval(const Json& state);
// When a project in this state falls due by its rhythm: its last review plus the applied
// interval once it has been reviewed, else its `first_due_at`; nothing when neither gives a
// time.
std::optional<OVInstant> OVScheduledDueTimeOfState(const Json& state);
// When a project in this state falls due: the scheduled due time, or an open review request's
// time when that is sooner; nothing when none gives a time.
std::optional<OVInstant> OVDueTimeOfState(const Json& state);

// A snapshot project that the due computation judges: it has an id (first listing only), is
// not a Template and is not excluded. `project` and `state` point into the arguments of
// OVDueCandidates (or, for a project without state, at a shared empty object).
struct OVDueCandidate {
  const Json* project;
  const Json* state;
  std::string id;
  std::string name;  // the snapshot's name, or "Untitled Project" when it has none
  Json category;     // the state's category text, or null
  int64_t intervalDays;
  std::optional<OVInstant> dueAt;  // nothing: never due
};
std::vector<OVDueCandidate> OVDueCandidates(const Json& snapshot, const Json& states);

// Puts candidates into review order: due time, then category rank, then name in the user's
// locale without regard to case. Stable.
void OVSortInReviewOrder(std::vector<const OVDueCandidate*>& candidates);

// --- Review insights: pure functions of the log, the stored snapshot and now ---

// One project's timeline in log order, with its name from the snapshot.
Json OVProjectHistory(const OVEventList& events, const Json& snapshot,
                      const std::string& projectID);
// Every project's last effective review, longest unreviewed first.
Json OVHistoryOverview(const OVEventList& events, const Json& snapshot, OVInstant now);
// Review statistics over the `days` days up to now (1 to 3650).
Json OVReviewStats(const OVEventList& events, const Json& snapshot, OVInstant now, int64_t days);
// The projects falling due today and on each of the next `days` days (1 to 365).
Json OVReviewForecast(const Json& states, const Json& snapshot, OVInstant now, int64_t days);

// How long a project has gone without an effective review, for the longest-unreviewed order.
struct OVReviewAge {
  std::string id;
  std::optional<OVInstant> lastReviewedAt;  // the last review that was not undone
  std::optional<OVInstant> firstDueAt;      // from discovery; orders never-reviewed projects
};
OVReviewAge OVReviewAgeOfState(const std::string& id, const Json& state);
// Longest unreviewed first: never reviewed before reviewed, the never reviewed by first due
// time (none first), the reviewed by their last review; then by id.
bool OVLongerUnreviewed(const OVReviewAge& a, const OVReviewAge& b);
// Whole days from `from` to `now`, rounded down, as the due queue counts overdue days.
int64_t OVWholeDaysBetween(OVInstant from, OVInstant now);
// The ISO week (Monday-based, UTC) of an instant as "YYYY-Www", e.g. "2020-W53".
std::string OVISOWeek(OVInstant instant);
