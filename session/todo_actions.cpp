// The to-dos of the project under review: reading it afresh from the source and changing its
// to-dos, each change kept in the session record so that the walk's undo can take it back.
#include <utility>

#include "platform/change_signal.h"
#include "session/session_lock.h"
#include "session/session_record.h"
#include "source/project_source.h"
#include "store/json_file.h"
#include "store/roots.h"
#include "store/store.h"

namespace {

// The changes an undo can take back, oldest first. Each holds what the source needs to put
// the to-do back, and the review that was the last one when it was made, which orders it
// against that review.
constexpr const char* kTodoChanges = "todo_changes";
constexpr std::size_t kKeptTodoChanges = 100;

std::unique_ptr<OVProjectSource> sourceTakingChanges(OVStoreError* error) {
  std::unique_ptr<OVProjectSource> source = OVProjectSourceFromEnvironment(error);
  if (source && !source->takesTodoChanges()) {
    OVSetAppError(error, kOVErrorNoTodoChanges, kOVNoTodoChanges);
    return nullptr;
  }
  return source;
}

std::optional<std::string> currentHead(OVReviewStore& store, OVStoreError* error) {
  std::optional<std::string> head = OVSessionHead(OVSessionQueue(store.readSession()));
  if (!head) {
    OVSetAppError(error, kOVErrorOpenEmptyQueue, "No project is waiting in the review queue.");
  }
  return head;
}

// The fixture that stands in for every source stands in for one project's read too.
std::optional<Json> fixtureEntry(const std::string& projectID, OVStoreError* error) {
  const char* fixture = OVEnvNonEmpty("ORVANTA_SNAPSHOT_FIXTURE");
  if (fixture == nullptr) return std::nullopt;
  std::optional<Json> snapshot = OVReadJSONFile(fixture, error);
  if (!snapshot) return std::nullopt;
  if (const Json* projects = OVList(*snapshot, "projects")) {
    for (const Json& project : *projects) {
      if (OVText(project, "id") == projectID) return project;
    }
  }
  return Json(nullptr);
}

}  // namespace

bool OVReviewStore::sourceTakesTodoChanges() const {
  std::unique_ptr<OVProjectSource> source = OVProjectSourceFromEnvironment(nullptr);
  return source != nullptr && source->takesTodoChanges();
}

std::vector<std::string> OVReviewStore::sourceDataFolders() const {
  std::unique_ptr<OVProjectSource> source = OVProjectSourceFromEnvironment(nullptr);
  if (source == nullptr || OVEnvNonEmpty("ORVANTA_SNAPSHOT_FIXTURE") != nullptr) return {};
  return source->dataFolders();
}

bool OVReviewStore::storeProjectEntry(const std::string& projectID, const Json& entry,
                                      OVStoreError* error) {
  Json snapshot = loadSnapshot(nullptr).value_or(Json::object());
  Json projects = Json::array();
  bool placed = false;
  if (const Json* stored = OVList(snapshot, "projects")) {
    for (const Json& project : *stored) {
      if (OVText(project, "id") != projectID) {
        projects.push_back(project);
      } else if (!placed && entry.is_object()) {
        projects.push_back(entry);
        placed = true;
      }
    }
  }
  if (!placed && entry.is_object()) projects.push_back(entry);
  // Unchanged, the file is left alone: the faces follow it, and a rewrite would be news.
  const Json* stored = OVList(snapshot, "projects");
  if (stored != nullptr && *stored == projects) return true;
  snapshot["projects"] = std::move(projects);
  return OVWriteJSON(snapshot, OVLocalRoot() + "/snapshot.json", error);
}

std::optional<Json> OVReviewStore::refreshCurrentProject(OVStoreError* error) {
  std::unique_ptr<OVProjectSource> source = OVProjectSourceFromEnvironment(error);
  if (!source) return std::nullopt;
  // A source that is not read one project at a time keeps the snapshot of the last scan.
  if (!source->takesTodoChanges()) return currentSessionItem(error);
  std::optional<std::string> head = OVSessionHead(OVSessionQueue(readSession()));
  if (head) {
    // A change a face drew before reading is finished by this read.
    std::optional<Json> entry = finishTodoChange(*source, *head, error);
    if (std::optional<Json> fixture = fixtureEntry(*head, error)) {
      entry = std::move(fixture);
    } else if (!entry && OVEnvNonEmpty("ORVANTA_SNAPSHOT_FIXTURE") == nullptr) {
      entry = source->readProject(*head, error);
    }
    if (!entry || !storeProjectEntry(*head, *entry, error)) return std::nullopt;
  }
  return currentSessionItem(error);
}

std::optional<Json> OVReviewStore::changeTodo(const OVTodoRequest& request, OVStoreError* error) {
  std::unique_ptr<OVProjectSource> source = sourceTakingChanges(error);
  if (!source) return std::nullopt;
  std::optional<std::string> head = currentHead(*this, error);
  if (!head) return std::nullopt;
  // The source is asked outside the session lock: `task` may take its time, and no other
  // command waits for it.
  std::optional<Json> outcome = source->changeTodo(*head, request, error);
  if (!outcome) return std::nullopt;
  Json undo = (*outcome)["undo"];
  Json record;
  {
    OVSessionLock lock;
    record = readSession();
    undo["project_id"] = *head;
    undo["after_review_event_id"] =
        OVNonEmptyText(record, "last_review_event_id").value_or(std::string());
    Json changes = OVList(record, kTodoChanges) != nullptr ? record[kTodoChanges] : Json::array();
    changes.push_back(undo);
    // A long walk keeps the latest changes undoable, not every one it ever made.
    if (changes.size() > kKeptTodoChanges) {
      changes.erase(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(
                                                           changes.size() - kKeptTodoChanges));
    }
    record[kTodoChanges] = std::move(changes);
    if (!writeSession(record, error)) return std::nullopt;
  }
  // The change is made: a snapshot that could not be stored shows it at the next read.
  const Json entry = fixtureEntry(*head, nullptr).value_or((*outcome)["project"]);
  const bool unfinished = OVMember(undo, "unfinished") != nullptr;
  // An unfinished change's project is the source's own account of it, for the face to draw:
  // the snapshot takes the project once it is read (refreshCurrentProject).
  if (!unfinished) storeProjectEntry(*head, entry, nullptr);
  OVPostChangeNotification();
  Json response = sessionResponse(record, nullptr);
  response["todo_id"] = undo["uuid"];
  if (unfinished) response["project_as_changed"] = entry;
  return response;
}

std::optional<Json> OVReviewStore::finishTodoChange(OVProjectSource& source,
                                                    const std::string& projectID,
                                                    OVStoreError* error) {
  Json change;
  {
    const Json record = readSession();
    const Json* changes = OVList(record, kTodoChanges);
    if (changes == nullptr || changes->empty()) return std::nullopt;
    change = changes->back();
  }
  if (!change.is_object() || OVMember(change, "unfinished") == nullptr ||
      OVText(change, "project_id") != projectID) {
    return std::nullopt;
  }
  std::optional<Json> outcome = source.finishTodoChange(projectID, change, error);
  if (!outcome) return std::nullopt;
  {
    OVSessionLock lock;
    Json record = readSession();
    // Only that change is finished, wherever it stands now; another face may have finished it.
    bool found = false;
    if (OVList(record, kTodoChanges) != nullptr) {
      for (Json& entry : record[kTodoChanges]) {
        if (entry == change) {
          entry = (*outcome)["undo"];
          found = true;
        }
      }
    }
    if (found && !writeSession(record, error)) return std::nullopt;
  }
  return (*outcome)["project"];
}

std::optional<Json> OVReviewStore::undoLastTodoChange(Json record, OVStoreError* error) {
  std::unique_ptr<OVProjectSource> source = sourceTakingChanges(error);
  if (!source) return std::nullopt;
  Json changes = record[kTodoChanges];
  const Json change = changes.back();
  if (!source->undoTodoChange(change, error)) return std::nullopt;
  {
    OVSessionLock lock;
    record = readSession();
    // Only the change undone leaves the list, whatever else was added meanwhile.
    Json kept = Json::array();
    if (const Json* stored = OVList(record, kTodoChanges)) {
      for (const Json& entry : *stored) {
        if (entry != change) kept.push_back(entry);
      }
    }
    record[kTodoChanges] = std::move(kept);
    if (!writeSession(record, error)) return std::nullopt;
  }
  const std::string projectID = OVText(change, "project_id").value_or("");
  std::optional<Json> entry = fixtureEntry(projectID, nullptr);
  if (!entry) entry = source->readProject(projectID, nullptr);
  if (entry) storeProjectEntry(projectID, *entry, nullptr);
  OVPostChangeNotification();
  Json response = sessionResponse(record, nullptr);
  response["undone_todo_id"] = change["uuid"];
  return response;
}

bool OVSessionTodoChangeIsLatest(const Json& record) {
  const Json* changes = OVList(record, kTodoChanges);
  if (changes == nullptr || changes->empty() || !changes->back().is_object()) return false;
  // The latest to-do change is later than the last review when that review was already the
  // last one when the change was made (or there is none to undo).
  const std::string review = OVNonEmptyText(record, "last_review_event_id").value_or("");
  return review.empty() || OVText(changes->back(), "after_review_event_id") == review;
}
