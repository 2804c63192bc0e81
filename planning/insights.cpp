// The three read-only insight operations: the log as it is and the stored snapshot, never a
// scan; nothing is appended or written.
#include "planning/planning.h"
#include "store/clock.h"
#include "store/store.h"

namespace {

// The stored snapshot; a missing or damaged one names no project.
Json storedSnapshot(OVReviewStore& store) {
  OVStoreError ignored;
  return store.loadSnapshot(&ignored).value_or(Json::object());
}

}  // namespace

std::optional<Json> OVReviewStore::historyForProjectID(const std::optional<std::string>& projectID,
                                                       OVStoreError* error) {
  const OVEventList events = allEvents(error);
  if (projectID) return OVProjectHistory(events, storedSnapshot(*this), *projectID);
  return OVHistoryOverview(events, storedSnapshot(*this), OVNow());
}

std::optional<Json> OVReviewStore::statsForDays(int64_t days, OVStoreError* error) {
  return OVReviewStats(allEvents(error), storedSnapshot(*this), OVNow(), days);
}

std::optional<Json> OVReviewStore::forecastForDays(int64_t days, OVStoreError* error) {
  return OVReviewForecast(statesFromEvents(allEvents(error)), storedSnapshot(*this), OVNow(), days);
}
