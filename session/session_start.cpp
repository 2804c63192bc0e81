// Starting or resuming the walk through the due queue, and showing where it stands.
#include <cstdio>
#include <unordered_set>

#include "session/session_lock.h"
#include "session/session_record.h"
#include "store/clock.h"
#include "store/store.h"

namespace {

// Resumes a stored queue against the fresh due ids: the stored order of the projects still
// due (texts only, each once), then the newly due ones in review order. Skip counts of
// projects that left the queue are dropped; one that came back keeps its count.
void resumeQueue(Json& record, const Json& storedQueue, const std::vector<std::string>& dueIDs) {
  const std::unordered_set<std::string> due(dueIDs.begin(), dueIDs.end());
  std::unordered_set<std::string> kept;
  Json queue = Json::array();
  for (const Json& entry : storedQueue) {
    if (!entry.is_string()) continue;
    const auto& id = entry.get_ref<const std::string&>();
    if (due.count(id) != 0 && kept.insert(id).second) queue.push_back(id);
  }
  for (const std::string& id : dueIDs) {
    if (kept.insert(id).second) queue.push_back(id);
  }
  Json skipCounts = Json::object();
  if (const Json* stored = OVObject(record, "skip_counts")) {
    for (const auto& [id, count] : stored->items()) {
      if (kept.count(id) != 0) skipCounts[id] = count;
    }
  }
  record["active"] = OVActiveForQueue(queue);
  record["queue"] = std::move(queue);
  record["skip_counts"] = std::move(skipCounts);
}

}  // namespace

std::optional<Json> OVReviewStore::startSessionRefreshing(bool refresh, OVStoreError* error) {
  // The scan is the slow step and touches no session state, so it runs before the lock.
  // The scan's fold serves the response too: the log is read once.
  Json states;
  std::optional<Json> scan = scanAndReconcileKeeping(nullptr, &states, error);
  if (!scan) return std::nullopt;
  const Json* due = OVList(*scan, "due_projects");
  const Json noneDue = Json::array();
  if (due == nullptr) due = &noneDue;
  std::vector<std::string> dueIDs;
  for (const Json& item : *due) {
    if (auto id = OVNonEmptyText(item, "id")) dueIDs.push_back(*id);
  }

  Json record;
  {
    OVSessionLock lock;
    record = readSession();
    const Json* stored = OVList(record, "queue");
    if (!refresh && stored != nullptr && !stored->empty()) {
      const Json storedQueue = *stored;
      resumeQueue(record, storedQueue, dueIDs);
    } else {
      // A new queue drops everything of the previous walk, its undo information included.
      record = Json{
          {"schema_version", 1}, {"active", dueIDs.empty() ? 0 : 1}, {"started_at", OVISO(OVNow())},
          {"queue", dueIDs},     {"skip_counts", Json::object()},
      };
    }
    if (!writeSession(record, error)) return std::nullopt;
  }
  OVStoreError openError;
  // Something of the user's in the source's way shows now, not first at the next mark; the
  // printed response keeps its shape.
  if (!showOrEndWalk(OVSessionHead(record["queue"]), &openError) &&
      openError.code == kOVErrorSourceViewTaken) {
    std::fprintf(stderr, "Orvanta: %s\n", openError.message.c_str());
  }
  return sessionResponseFromStates(record, states);
}

Json OVReviewStore::currentSessionItem(OVStoreError* error) {
  return sessionResponse(readSession(), error);
}

bool OVReviewStore::openCurrentProject(OVStoreError* error) {
  auto head = OVSessionHead(OVSessionQueue(readSession()));
  if (!head) {
    OVSetAppError(error, kOVErrorOpenEmptyQueue, "No project is waiting in the review queue.");
    return false;
  }
  return openProjectID(*head, error);
}
