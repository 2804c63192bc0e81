// Folds the event log into one state per project. Pure: no file, no clock.
#include <unordered_set>

#include "store/store.h"

namespace {

const Json& defaultState() {
  static const Json state = {{"excluded", false}, {"interval_days", 7}};
  return state;
}

void apply(const OVEvent& event, Json& state) {
  const OVEventDetail* detail = event.detail.get();
  const std::string& type = event.eventType;
  if (type == "project_discovered") {
    if (!state.contains("first_due_at")) {
      state["first_due_at"] =
          detail != nullptr && detail->firstDueAt ? *detail->firstDueAt : event.timestamp;
    }
    state["discovered_at"] = event.timestamp;
  } else if (type == "reviewed") {
    state["last_reviewed_at"] = event.timestamp;
    state["last_review_event_id"] = event.eventID;
  } else if (type == "interval_changed") {
    if (detail == nullptr || detail->days <= 0) return;
    state["interval_days"] = detail->days;
    state["interval_set_at"] = event.timestamp;
    state["interval_source"] = detail->source ? *detail->source : std::string("manual");
    if (detail->reason && !detail->reason->empty()) state["interval_reason"] = *detail->reason;
  } else if (type == "category_confirmed") {
    if (detail != nullptr && detail->category && !detail->category->empty()) {
      state["category"] = *detail->category;
    }
  } else if (type == "category_removed") {
    state.erase("category");
  } else if (type == "excluded") {
    state["excluded"] = true;
  } else if (type == "included") {
    state["excluded"] = false;
  }
}

}  // namespace

Json OVReviewStore::statesFromEvents(const OVEventList& events) const {
  std::unordered_set<std::string_view> undone;
  for (const OVEvent& event : events) {
    if (event.eventType == "review_undone" && event.detail && event.detail->targetEventID &&
        !event.detail->targetEventID->empty()) {
      undone.insert(*event.detail->targetEventID);
    }
  }
  Json states = Json::object();
  for (const OVEvent& event : events) {
    if (event.projectID.empty() || undone.count(event.eventID) != 0) continue;
    auto it = states.find(event.projectID);
    if (it == states.end()) it = states.emplace(event.projectID, defaultState()).first;
    apply(event, *it);
  }
  return states;
}
