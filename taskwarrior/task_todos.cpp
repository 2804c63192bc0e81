// Changing the to-dos of the project under review through Taskwarrior's own commands. Every
// change costs three runs of `task` at most: the project's tasks before (to find the to-do and
// keep it as it was), the change, and the project's tasks after (what the review then shows; for
// a completion made from a face, read once the face has drawn it).
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "store/clock.h"
#include "store/json_file.h"
#include "store/roots.h"
#include "store/text.h"
#include "taskwarrior/task_context.h"
#include "taskwarrior/task_runner.h"
#include "taskwarrior/task_settings.h"
#include "taskwarrior/task_snapshot.h"
#include "taskwarrior/taskwarrior_source.h"

namespace {

constexpr std::size_t kMaxProjectExport = std::size_t{64} << 20;
constexpr std::size_t kMaxTodoAnswer = std::size_t{1} << 20;

// The last project read, kept with the stamp of Taskwarrior's data folder then: while nothing
// in the folder was written since, a change takes the task as it was from here instead of
// reading the project again.
std::string projectPath() {
  return OVLocalRoot() + "/taskwarrior-project.json";
}

std::optional<Json> keptProjectTasks(const std::string& projectID) {
  const std::string folder = OVTaskDataFolder();
  std::optional<Json> kept = OVReadJSONFile(projectPath(), nullptr);
  if (folder.empty() || !kept || OVText(*kept, "project") != projectID) return std::nullopt;
  const std::string stamp = OVFolderStamp(folder);
  const Json* tasks = OVList(*kept, "tasks");
  if (stamp.empty() || tasks == nullptr || OVText(*kept, "data") != stamp) return std::nullopt;
  return *tasks;
}

std::optional<Json> exportProject(const std::string& projectID, OVStoreError* error);

// Every task of one project, whatever the user's context: pending, waiting, completed and
// deleted alike, so that what ended since the last review shows too. Kept (above) when the
// data folder did not change while `task` read it.
std::optional<Json> projectTasks(const std::string& projectID, OVStoreError* error) {
  const std::string folder = OVTaskDataFolder();
  const std::string stamp = folder.empty() ? std::string() : OVFolderStamp(folder);
  std::optional<Json> tasks = exportProject(projectID, error);
  if (tasks && !stamp.empty() && OVFolderStamp(folder) == stamp) {
    OVWriteJSONCopy(Json{{"project", projectID}, {"data", stamp}, {"tasks", *tasks}}, projectPath(),
                    nullptr);
  }
  return tasks;
}

// A name that no filter can carry is found in the whole list instead.
std::optional<Json> exportProject(const std::string& projectID, OVStoreError* error) {
  std::optional<std::string> filter = OVTaskFilterForProject(projectID);
  std::vector<std::string> args = {"rc.context=none"};
  if (filter) args.push_back(*filter);
  args.push_back("export");
  std::optional<std::string> out = OVRunTask(args, error, kMaxProjectExport);
  if (!out) return std::nullopt;
  std::optional<Json> tasks = OVParseJSON(*out, nullptr);
  if (!tasks || !tasks->is_array()) {
    OVSetAppError(error, kOVErrorTaskwarriorFailed,
                  "Taskwarrior query failed: its export is not a JSON list of tasks.");
    return std::nullopt;
  }
  if (filter) return tasks;
  Json mine = Json::array();
  for (Json& task : *tasks) {
    if (OVText(task, "project") == projectID) mine.push_back(std::move(task));
  }
  return mine;
}

// The project's snapshot entry made from its tasks; JSON null when they make none.
Json entryOf(const std::string& projectID, const Json& tasks) {
  const Json snapshot = OVSnapshotFromTaskExport(tasks, OVNow());
  if (const Json* projects = OVList(snapshot, "projects")) {
    for (const Json& project : *projects) {
      if (OVText(project, "id") == projectID) return project;
    }
  }
  return Json(nullptr);
}

// The task that `todoID` names among the project's tasks: its UUID (or the first eight
// characters Taskwarrior shows of it), or its number while it is pending.
const Json* findTask(const Json& tasks, const std::string& todoID) {
  if (todoID.empty()) return nullptr;
  const bool number = todoID.find_first_not_of("0123456789") == std::string::npos;
  for (const Json& task : tasks) {
    const std::string uuid = OVText(task, "uuid").value_or("");
    if (uuid.empty()) continue;
    if (number ? OVInteger(task, "id") > 0 && std::to_string(OVInteger(task, "id")) == todoID
               : uuid == todoID || (todoID.size() == 8 && uuid.rfind(todoID, 0) == 0)) {
      return &task;
    }
  }
  return nullptr;
}

// A task as undo compares it: without its number and urgency, which change with the rest of
// the list and with time, and without its modification time, which putting a later change
// back renews (so that the changes before it can still be undone) and which has whole seconds
// only. A change elsewhere changes something else too.
Json comparable(Json task) {
  if (task.is_object()) {
    task.erase("id");
    task.erase("urgency");
    task.erase("modified");
  }
  return task;
}

// An instant in Taskwarrior's own form, 20240601T120000Z.
std::string taskwarriorDate(OVInstant instant) {
  const std::string iso = OVISO(instant);  // 2024-06-01T12:00:00.000Z
  return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) + "T" + iso.substr(11, 2) +
         iso.substr(14, 2) + iso.substr(17, 2) + "Z";
}

const Json* taskWithUUID(const Json& tasks, const std::string& uuid) {
  for (const Json& task : tasks) {
    if (OVText(task, "uuid") == uuid) return &task;
  }
  return nullptr;
}

}  // namespace

std::optional<Json> OVTaskwarriorSource::readProject(const std::string& projectID,
                                                     OVStoreError* error) {
  std::optional<Json> tasks = projectTasks(projectID, error);
  if (!tasks) return std::nullopt;
  return entryOf(projectID, *tasks);
}

std::optional<Json> OVTaskwarriorSource::changeTodo(const std::string& projectID,
                                                    const OVTodoRequest& request,
                                                    OVStoreError* error) {
  using Kind = OVTodoRequest::Kind;
  if (request.words.empty() && request.kind != Kind::Complete) {
    OVSetAppError(error, kOVErrorUsage,
                  request.kind == Kind::Annotate ? "Give the text of the annotation."
                  : request.kind == Kind::Modify ? "Give the modification, for example due:fri."
                                                 : "Give the text of the to-do.");
    return std::nullopt;
  }
  Json record;
  if (request.kind == Kind::Add) {
    // The words as typed, then the project under review, which wins over any project: word.
    std::vector<std::string> args = {"rc.context=none", "rc.verbose=new-uuid", "add"};
    args.insert(args.end(), request.words.begin(), request.words.end());
    args.push_back("project:" + projectID);
    std::optional<std::string> out = OVRunTask(args, error, kMaxTodoAnswer);
    if (!out) return std::nullopt;
    const std::size_t at = out->find("Created task ");
    const std::string uuid = at == std::string::npos ? std::string() : out->substr(at + 13, 36);
    if (uuid.size() != 36) {
      OVSetAppError(error, kOVErrorTaskwarriorFailed,
                    "Taskwarrior did not say which task it created.");
      return std::nullopt;
    }
    record = Json{{"kind", "add"}, {"uuid", uuid}};
  } else {
    std::optional<Json> before = keptProjectTasks(projectID);
    if (!before) before = projectTasks(projectID, error);
    if (!before) return std::nullopt;
    const Json* task = findTask(*before, request.todoID);
    if (task == nullptr) {
      OVSetAppError(error, kOVErrorTodoNotInProject,
                    "To-do " + request.todoID + " is not in the project under review (" +
                        projectID + "): nothing was changed.");
      return std::nullopt;
    }
    const std::string uuid = OVText(*task, "uuid").value_or("");
    std::vector<std::string> args = {"rc.context=none", uuid};
    const char* kind = "complete";
    switch (request.kind) {
      case Kind::Complete:
        args.push_back("done");
        break;
      case Kind::Modify:
        args.push_back("modify");
        kind = "modify";
        break;
      case Kind::Annotate:
        args.push_back("annotate");
        kind = "annotate";
        break;
      case Kind::Add:
        break;
    }
    args.insert(args.end(), request.words.begin(), request.words.end());
    if (!OVRunTask(args, error, kMaxTodoAnswer)) return std::nullopt;
    record = Json{{"kind", kind}, {"uuid", uuid}, {"before", *task}};
    if (request.readLater && request.kind == Kind::Complete) {
      // The project as `done` leaves it, drawn at once: the task is no longer open. Its real
      // state, which undo checks, is read in finishTodoChange.
      Json tasks = *before;
      for (Json& listed : tasks) {
        if (OVText(listed, "uuid") != uuid) continue;
        listed["status"] = "completed";
        listed["end"] = taskwarriorDate(OVNow());
      }
      record["description"] = OVText(*task, "description").value_or("");
      record["unfinished"] = true;
      return Json{{"undo", std::move(record)}, {"project", entryOf(projectID, tasks)}};
    }
  }
  return finishTodoChange(projectID, record, error);
}

std::optional<Json> OVTaskwarriorSource::finishTodoChange(const std::string& projectID,
                                                          const Json& change, OVStoreError* error) {
  // What the review shows next, and the task as the change left it: undo checks that nobody
  // changed it since.
  std::optional<Json> after = projectTasks(projectID, error);
  if (!after) return std::nullopt;
  Json record = change;
  record.erase("unfinished");
  if (const Json* task = taskWithUUID(*after, OVText(record, "uuid").value_or(""))) {
    record["after"] = comparable(*task);
    record["description"] = OVText(*task, "description").value_or("");
  }
  return Json{{"undo", std::move(record)}, {"project", entryOf(projectID, *after)}};
}

bool OVTaskwarriorSource::undoTodoChange(const Json& record, OVStoreError* error) {
  const std::string uuid = OVText(record, "uuid").value_or("");
  const std::string description = OVText(record, "description").value_or(uuid);
  if (OVMember(record, "unfinished") != nullptr) {
    // Never read after the change (the review ended, or `task` failed, right after it): what
    // the change left cannot be told from a change made elsewhere since.
    OVSetAppError(error, kOVErrorTodoChangedElsewhere,
                  "The to-do \"" + description +
                      "\" was not read again after the change, so a change made elsewhere "
                      "cannot be ruled out: nothing was undone.");
    return false;
  }
  std::optional<std::string> out =
      OVRunTask({"rc.context=none", "uuid:" + uuid, "export"}, error, kMaxTodoAnswer);
  if (!out) return false;
  std::optional<Json> found = OVParseJSON(*out, nullptr);
  const Json* now = found && found->is_array() ? taskWithUUID(*found, uuid) : nullptr;
  const Json* after = OVMember(record, "after");
  if (now == nullptr || after == nullptr || comparable(*now) != *after) {
    OVSetAppError(
        error, kOVErrorTodoChangedElsewhere,
        "The to-do \"" + description + "\" was changed elsewhere since: nothing was undone.");
    return false;
  }
  if (OVText(record, "kind") == "add") {
    // Deleted and purged, the task list is as it was before the to-do was added. Purging
    // finds a deleted task only once garbage collection has moved it out of the pending list.
    return OVRunTask({"rc.context=none", uuid, "delete"}, error, kMaxTodoAnswer) &&
           OVRunTask({"rc.context=none", "rc.gc=on", uuid, "purge"}, error, kMaxTodoAnswer);
  }
  const Json* before = OVObject(record, "before");
  if (before == nullptr) {
    OVSetAppError(error, kOVErrorTaskwarriorFailed,
                  "The to-do change holds no earlier state to put back.");
    return false;
  }
  // Import replaces the task with the same UUID whole: every attribute as it was.
  const std::string path = OVLocalRoot() + "/taskwarrior-undo.json";
  if (!OVWriteJSON(Json::array({*before}), path, error)) return false;
  const bool imported =
      OVRunTask({"rc.context=none", "import", path}, error, kMaxTodoAnswer).has_value();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return imported;
}

std::vector<std::string> OVTaskwarriorSource::dataFolders() const {
  const std::string folder = OVTaskDataFolder();
  if (folder.empty()) return {};
  return {folder};
}
