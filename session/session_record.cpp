// The per-computer session record (session.json) and the one response shape of the session
// commands.
#include "session/session_record.h"

#include "planning/health.h"
#include "planning/planning.h"
#include "store/json_file.h"
#include "store/roots.h"
#include "store/state_fold.h"
#include "store/store.h"

namespace {

std::string sessionPath() {
  return OVLocalRoot() + "/session.json";
}

Json queueComplete() {
  return Json{
      {"active", false}, {"message", "Review queue is complete."}, {"ok", true}, {"remaining", 0}};
}

// The stored `active` unchanged when it has one of its stored forms (a number or a boolean);
// anything else is read by its truth value, which for every other JSON type is false.
Json storedActive(const Json& record) {
  const Json* active = OVMember(record, "active");
  if (active != nullptr && (active->is_boolean() || active->is_number())) return *active;
  return false;
}

}  // namespace

Json OVSessionQueue(const Json& record) {
  const Json* queue = OVList(record, "queue");
  return queue != nullptr ? *queue : Json::array();
}

bool OVReviewStore::showOrEndWalk(const std::optional<std::string>& projectID,
                                  OVStoreError* openError) {
  if (projectID) return openProjectID(*projectID, openError);
  walkEnded();
  return true;
}

std::optional<std::string> OVSessionHead(const Json& queue) {
  if (!queue.is_array() || queue.empty()) return std::nullopt;
  const Json& head = queue.front();
  if (!head.is_string() || head.get_ref<const std::string&>().empty()) return std::nullopt;
  return head.get<std::string>();
}

Json OVActiveForQueue(const Json& queue) {
  return queue.empty() ? 0 : 1;
}

Json OVReviewStore::readSession() {
  // Damaged, unreadable or foreign contents read as an empty record; the next writer replaces
  // the file whole.
  std::optional<Json> record = OVReadJSONFile(sessionPath(), nullptr);
  if (!record || !record->is_object()) return Json::object();
  return std::move(*record);
}

bool OVReviewStore::writeSession(const Json& record, OVStoreError* error) {
  if (!OVWriteJSON(record, sessionPath(), error)) return false;
  OVRemoveStaleTemporaries(OVLocalRoot());
  return true;
}

std::optional<Json> OVReviewStore::itemForID(const std::string& projectID, const Json& due,
                                             const Json& snapshot,
                                             const OVEventList& events) const {
  return itemFromStates(projectID, due, snapshot, statesFromEvents(events));
}

std::optional<Json> OVReviewStore::itemFromStates(const std::string& projectID, const Json& due,
                                                  const Json& snapshot, const Json& states) const {
  // The empty id names no project: scan and the due queue skip projects without one.
  if (projectID.empty()) return std::nullopt;
  if (due.is_array()) {
    for (const Json& item : due) {
      if (OVText(item, "id") == projectID) return item;
    }
  }
  const Json* projects = OVList(snapshot, "projects");
  if (projects == nullptr) return std::nullopt;
  for (const Json& project : *projects) {
    if (OVText(project, "id") != projectID) continue;
    const Json* found = OVObject(states, projectID);
    const Json state = found != nullptr ? *found : Json::object();
    const Json* interval = OVMember(state, "interval_days");
    auto category = OVText(state, "category");
    return Json{
        {"id", projectID},
        {"name", OVText(project, "name").value_or(std::string(kOVUntitledProject))},
        {"interval_days", interval != nullptr && interval->is_number()
                              ? OVInteger(state, "interval_days")
                              : kOVDefaultIntervalDays},
        {"category", category ? Json(*category) : Json(nullptr)},
        {"health", healthForProject(project, state)},
    };
  }
  return std::nullopt;
}

Json OVReviewStore::sessionResponse(const Json& record, OVStoreError* /*error: never set*/) {
  const Json* queue = OVList(record, "queue");
  if (queue == nullptr || queue->empty()) return queueComplete();

  OVStoreError ignored;
  return sessionResponseFromStates(record, statesFromEvents(allEvents(&ignored)));
}

Json OVReviewStore::sessionResponseFromStates(const Json& record, const Json& states) {
  const Json* queue = OVList(record, "queue");
  if (queue == nullptr || queue->empty()) return queueComplete();
  // The stored snapshot, never a new scan; a missing or damaged one resolves nothing.
  OVStoreError ignored;
  const Json snapshot = loadSnapshot(&ignored).value_or(Json::object());
  // One fold serves both the due list and the fallback record of a head that is not due.
  const Json due = OVDueQueueFromStates(snapshot, states);
  const Json& head = queue->front();
  std::optional<Json> item = head.is_string()
                                 ? itemFromStates(head.get<std::string>(), due, snapshot, states)
                                 : std::nullopt;
  if (item) {
    return Json{{"ok", true},
                {"active", storedActive(record)},
                {"remaining", queue->size()},
                {"current", std::move(*item)}};
  }
  return Json{{"ok", true}, {"active", true}, {"remaining", queue->size()}, {"project_id", head}};
}
