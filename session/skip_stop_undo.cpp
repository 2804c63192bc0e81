// Moving through the queue without recording a review: skip, stop, and undoing the latest
// review.
#include <algorithm>
#include <limits>

#include "platform/change_signal.h"
#include "session/session_lock.h"
#include "session/session_record.h"
#include "store/clock.h"
#include "store/store.h"

// Reads, changes and writes the record under one lock. Showing the next project and building the
// response come after it is released and use the local copy. An unknown source, an empty queue or
// a failed write returns before anything is shown or notified.
std::optional<Json> OVReviewStore::skipCurrent(OVStoreError* error) {
  Json record;
  std::string skipped;
  int64_t count = 0;
  if (!checkSource(error)) return std::nullopt;
  {
    OVSessionLock lock;
    record = readSession();
    Json queue = OVSessionQueue(record);
    auto head = OVSessionHead(queue);
    if (!head) {
      OVSetAppError(error, kOVErrorSkipEmptyQueue, "No project is waiting in the review queue.");
      return std::nullopt;
    }
    const Json* stored = OVObject(record, "skip_counts");
    Json skipCounts = stored != nullptr ? *stored : Json::object();
    const int64_t previous = OVInteger(skipCounts, *head);
    // A count at the int64 maximum stays there, because adding one would be signed overflow, which
    // is undefined.
    count = previous == std::numeric_limits<int64_t>::max() ? previous : previous + 1;
    skipCounts[*head] = count;

    // The first skip sends the project to the back; a later one drops it until the next resume.
    queue.erase(queue.begin());
    // With queue [A, B] and A at count 0, the result is [B, A] and count 1. When A is at the head
    // again, its count of 1 keeps it out and 2 is stored. A lone project skipped for the first
    // time returns straight to the head.
    if (previous == 0) queue.push_back(*head);
    record["active"] = OVActiveForQueue(queue);
    record["queue"] = queue;
    record["skip_counts"] = std::move(skipCounts);
    if (!writeSession(record, error)) return std::nullopt;
    skipped = *head;
  }
  showOrEndWalk(OVSessionHead(OVSessionQueue(record)));
  OVPostChangeNotification();
  Json response = sessionResponse(record, nullptr);
  response["skipped_project_id"] = skipped;
  response["skip_count"] = count;
  return response;
}

std::optional<Json> OVReviewStore::stopSession(OVStoreError* error) {
  if (!checkSource(error)) return std::nullopt;
  Json record;
  {
    OVSessionLock lock;
    record = readSession();
    record["active"] = false;
    record["stopped_at"] = OVISO(OVNow());
    if (!writeSession(record, error)) return std::nullopt;
  }
  walkEnded();
  faceStopsWalk();
  return sessionResponse(record, nullptr);
}

std::optional<Json> OVReviewStore::undoLastReview(OVStoreError* error) {
  if (!checkSource(error)) return std::nullopt;
  // The walk's undo takes back its latest action: a to-do change made after the last review
  // goes first (the source is asked outside the session lock).
  if (Json latest = readSession(); OVSessionTodoChangeIsLatest(latest)) {
    return undoLastTodoChange(std::move(latest), error);
  }
  Json record;
  std::string undone;
  {
    OVSessionLock lock;
    record = readSession();
    auto eventID = OVNonEmptyText(record, "last_review_event_id");
    auto projectID = OVNonEmptyText(record, "last_review_project_id");
    if (!eventID || !projectID) {
      OVSetAppError(error, kOVErrorNothingToUndo, "There is no review from this session to undo.");
      return std::nullopt;
    }
    if (!appendEventType("review_undone", *projectID, {{"target_event_id", *eventID}}, error)) {
      return std::nullopt;
    }
    Json queue = OVSessionQueue(record);
    if (std::find(queue.begin(), queue.end(), Json(*projectID)) == queue.end()) {
      queue.insert(queue.begin(), *projectID);
    }
    record["queue"] = std::move(queue);
    record["active"] = true;
    record.erase("last_review_event_id");
    record.erase("last_review_project_id");
    if (!writeSession(record, error)) return std::nullopt;
    undone = *projectID;
  }
  // The undone project is shown even when an earlier entry keeps it from the head.
  showOrEndWalk(undone);
  OVPostChangeNotification();
  return sessionResponse(record, nullptr);
}
