// Folds the event log into one state per project. Pure: no file, no clock.
//
// The log is the largest input of every command, so the fold first only remembers, per
// project, which records last set each member (pointers into `events`, which outlives the
// fold) and builds the JSON states once at the end.
#include <unordered_map>
#include <unordered_set>

#include "store/state_fold.h"
#include "store/store.h"

struct OVFoldReplay::Folded {
  bool excluded = false;
  int64_t intervalDays = kOVDefaultIntervalDays;
  const OVEvent* firstDiscovery = nullptr;
  const OVEvent* lastDiscovery = nullptr;
  const OVEvent* lastReview = nullptr;
  const OVEvent* lastInterval = nullptr;
  const OVStr* intervalReason = nullptr;
  const OVStr* category = nullptr;
  // An open review request: the earliest request since the last review or withdrawal, so that
  // requests from two computers keep the project due from the first of them, and the last
  // reason given among them.
  const OVEvent* openRequest = nullptr;
  const OVStr* requestReason = nullptr;
};

namespace {

using Folded = OVFoldReplay::Folded;

// A review answers every request made before it in log order; an undone review never applies,
// so undoing the review that answered a request opens it again.
void closeRequest(Folded& folded) {
  folded.openRequest = nullptr;
  folded.requestReason = nullptr;
}

void apply(const OVEvent& event, Folded& folded) {
  const OVEventDetail* detail = event.detail.get();
  const std::string& type = event.eventType;
  if (type == "reviewed") {
    folded.lastReview = &event;
    closeRequest(folded);
  } else if (type == "project_discovered") {
    if (folded.firstDiscovery == nullptr) folded.firstDiscovery = &event;
    folded.lastDiscovery = &event;
  } else if (type == "interval_changed") {
    if (detail == nullptr || detail->days <= 0) return;
    folded.intervalDays = detail->days;
    folded.lastInterval = &event;
    if (detail->reason && !detail->reason->empty()) folded.intervalReason = &*detail->reason;
  } else if (type == "category_confirmed") {
    if (detail != nullptr && detail->category && !detail->category->empty()) {
      folded.category = &*detail->category;
    }
  } else if (type == "category_removed") {
    folded.category = nullptr;
  } else if (type == "excluded") {
    folded.excluded = true;
  } else if (type == "included") {
    folded.excluded = false;
  } else if (type == "review_requested") {
    if (folded.openRequest == nullptr) folded.openRequest = &event;
    if (detail != nullptr && detail->reason && !detail->reason->empty()) {
      folded.requestReason = &*detail->reason;
    }
  } else if (type == "review_request_withdrawn") {
    closeRequest(folded);
  }
}

Json stateOf(const Folded& folded) {
  Json state = {{"excluded", folded.excluded}, {"interval_days", folded.intervalDays}};
  if (const OVEvent* first = folded.firstDiscovery) {
    const OVEventDetail* detail = first->detail.get();
    // Copied as it stands, whatever its value: a due time that does not parse is not due.
    state["first_due_at"] = detail != nullptr && detail->firstDueAt
                                ? OVDetailValue(*detail->firstDueAt, detail->firstDueAtIsJSON)
                                : Json(first->timestamp);
    state["discovered_at"] = folded.lastDiscovery->timestamp;
  }
  if (const OVEvent* review = folded.lastReview) {
    state["last_reviewed_at"] = review->timestamp;
    state["last_review_event_id"] = review->eventID;
  }
  if (const OVEvent* interval = folded.lastInterval) {
    state["interval_set_at"] = interval->timestamp;
    const OVEventDetail& detail = *interval->detail;
    state["interval_source"] =
        detail.source ? OVDetailValue(*detail.source, detail.sourceIsJSON) : Json("manual");
  }
  if (folded.intervalReason != nullptr) state["interval_reason"] = *folded.intervalReason;
  if (folded.category != nullptr) state["category"] = *folded.category;
  if (const OVEvent* request = folded.openRequest) {
    state["review_requested_at"] = request->timestamp;
    if (folded.requestReason != nullptr) state["review_request_reason"] = *folded.requestReason;
  }
  return state;
}

}  // namespace

OVFoldReplay::OVFoldReplay(const OVEventList& events)
    : folded_(std::make_unique<std::unordered_map<std::string_view, Folded>>()) {
  for (const OVEvent& event : events) {
    if (event.eventType == "review_undone" && event.detail && event.detail->targetEventID &&
        !event.detail->targetEventID->empty()) {
      undone_.insert(*event.detail->targetEventID);
    }
  }
}

OVFoldReplay::~OVFoldReplay() = default;

void OVFoldReplay::apply(const OVEvent& event) {
  if (event.projectID.empty() || isUndone(event)) return;
  // Every record that gets this far creates the project's state, whatever its type.
  ::apply(event, (*folded_)[event.projectID]);
}

Json OVFoldReplay::stateOf(std::string_view projectID) const {
  auto found = folded_->find(projectID);
  return ::stateOf(found != folded_->end() ? found->second : Folded());
}

Json OVFoldReplay::states() const {
  Json states = Json::object();
  for (const auto& [id, state] : *folded_) states.emplace(std::string(id), ::stateOf(state));
  return states;
}

Json OVReviewStore::statesFromEvents(const OVEventList& events) const {
  OVFoldReplay replay(events);
  for (const OVEvent& event : events) replay.apply(event);
  return replay.states();
}
