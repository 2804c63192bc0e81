#include "taskwarrior/taskwarrior_source.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "store/clock.h"
#include "store/json_file.h"
#include "store/roots.h"
#include "taskwarrior/task_context.h"
#include "taskwarrior/task_runner.h"
#include "taskwarrior/task_settings.h"
#include "taskwarrior/task_snapshot.h"

namespace {

// A whole task list with its history can be far larger than a snapshot; the bound only keeps a
// runaway `task` from filling memory.
constexpr std::size_t kMaxExport = std::size_t{256} << 20;
constexpr std::size_t kMaxAnswer = std::size_t{1} << 20;

std::string contextStatePath() {
  return OVLocalRoot() + "/taskwarrior-context.json";
}

// One configuration value as `task _get` prints it, without the line feed it adds.
std::optional<std::string> configValue(const std::string& name, OVStoreError* error) {
  std::optional<std::string> out = OVRunTask({"_get", "rc." + name}, error, kMaxAnswer);
  if (!out) return std::nullopt;
  if (!out->empty() && out->back() == '\n') out->pop_back();
  return out;
}

// A setting's value, the empty text when it is not set.
std::string valueOf(const OVTaskConfig& config, const std::string& name) {
  auto found = config.find(name);
  return found == config.end() ? std::string() : found->second;
}

// The walk's end has no caller to hand a failure to (it follows a record already written):
// the user learns of it on standard error.
void report(const char* what, const OVStoreError& failure) {
  std::fprintf(stderr, "%s: %s\n", what, failure.message.c_str());
}

std::string orvantaKey(const char* suffix) {
  return std::string("context.") + kOVTaskContext + suffix;
}

}  // namespace

std::optional<Json> OVTaskwarriorSource::readSnapshot(OVStoreError* error) {
  // Export honours the active context in some versions: the review must see every task.
  std::optional<std::string> out = OVRunTask({"rc.context=none", "export"}, error, kMaxExport);
  if (!out) return std::nullopt;
  OVStoreError parseError;
  std::optional<Json> tasks = OVParseJSON(*out, &parseError);
  if (!tasks || !tasks->is_array()) {
    OVSetAppError(error, kOVErrorTaskwarriorFailed,
                  "Taskwarrior query failed: its export is not a JSON list of tasks.");
    return std::nullopt;
  }
  return OVSnapshotFromTaskExport(*tasks, OVNow());
}

std::optional<std::string> OVTaskwarriorSource::shownProjectID(OVStoreError* error) {
  std::optional<OVTaskConfig> config = OVReadTaskSettings(error);
  if (!config) return std::nullopt;
  // A show that follows on this source in the same step starts from this reading.
  checked_ = *config;
  if (valueOf(*config, "context") != kOVTaskContext) return std::string();
  return OVProjectFromTaskFilter(valueOf(*config, orvantaKey(".read"))).value_or(std::string());
}

bool OVTaskwarriorSource::canShowProjectID(const std::string& projectID) const {
  return OVTaskFilterForProject(projectID).has_value();
}

bool OVTaskwarriorSource::showProjectID(const std::string& projectID, OVStoreError* error) {
  std::optional<std::string> filter = OVTaskFilterForProject(projectID);
  if (!filter) {
    // Leaving the previous project's context active would show the wrong project: the user's
    // own view comes back instead.
    walkEnded();
    OVSetAppError(error, kOVErrorOpenFailed,
                  "Taskwarrior cannot show the review project: its name holds a character that "
                  "a context filter cannot carry (a backslash, \"#\", a line break, or both kinds "
                  "of quote).");
    return false;
  }
  OVTaskConfig config;
  if (checked_) {
    config = std::move(*checked_);
    checked_.reset();
  } else if (std::optional<OVTaskConfig> fresh = OVReadTaskSettings(error)) {
    config = std::move(*fresh);
  } else {
    return false;
  }
  std::error_code ignored;
  const bool exists = std::filesystem::exists(contextStatePath(), ignored);
  std::optional<Json> state = exists ? OVReadJSONFile(contextStatePath(), nullptr) : std::nullopt;
  std::optional<std::string> previous = state ? OVText(*state, "previous_context") : std::nullopt;
  // The user's write filter (or none) stands in for the one `context define` would derive from
  // the project filter, which would file every task added during the review under the shown
  // project.
  auto usersWriteFilter = [&config](const std::string& theirs) {
    return theirs.empty() || theirs == "none" ? std::string()
                                              : valueOf(config, "context." + theirs + ".write");
  };
  if (previous && valueOf(config, "context") == kOVTaskContext &&
      !valueOf(config, orvantaKey(".read")).empty() &&
      valueOf(config, orvantaKey(".write")) == usersWriteFilter(*previous)) {
    // The walk's context is defined and active: only its filter changes, in one write of the
    // taskrc, after which Orvanta knows the settings without reading them again.
    if (!OVRunTask({"config", orvantaKey(".read"), *filter}, error, kMaxAnswer)) return false;
    config[orvantaKey(".read")] = *filter;
    OVKeepTaskSettings(config);
    return true;
  }
  // The first change of the walk remembers the user's context. A context of the same name that
  // Orvanta did not define is the user's own and is never overwritten; one that an earlier walk
  // could not delete (the state file says so) is Orvanta's.
  if (!previous) {
    std::string active = valueOf(config, "context");
    if (!exists) {
      if (active == kOVTaskContext || !valueOf(config, orvantaKey(".read")).empty() ||
          !valueOf(config, orvantaKey("")).empty()) {
        OVSetAppError(error, kOVErrorSourceViewTaken,
                      "Taskwarrior already has a context named \"orvanta\" that Orvanta did not "
                      "define. Rename or delete it (task context delete orvanta) so that Orvanta "
                      "can show the review project.");
        return false;
      }
    } else if (active == kOVTaskContext) {
      active = std::string();  // Orvanta's leftover is active: the user's own is unknown
    }
    if (!OVWriteJSON(Json{{"previous_context", active}}, contextStatePath(), error)) return false;
    previous = active;
  }
  // The user may have chosen another context since the last step, or this is the walk's first
  // show: the context is defined, given the user's write filter and made active.
  if (!OVRunTask({"context", "define", kOVTaskContext, *filter}, error, kMaxAnswer)) return false;
  std::vector<std::string> setWrite = {"config", orvantaKey(".write")};
  if (const std::string write = usersWriteFilter(*previous); !write.empty()) {
    setWrite.push_back(write);
  }
  if (!OVRunTask(setWrite, error, kMaxAnswer)) return false;
  return OVRunTask({"context", kOVTaskContext}, error, kMaxAnswer).has_value();
}

void OVTaskwarriorSource::walkEnded() {
  std::optional<Json> state = OVReadJSONFile(contextStatePath(), nullptr);
  if (!state) return;
  // A context the user chose during the walk stays; only Orvanta's own is replaced.
  OVStoreError failure;
  std::optional<std::string> active = configValue("context", &failure);
  if (!active) {
    report("Orvanta could not give back your Taskwarrior context", failure);
    return;
  }
  if (*active == kOVTaskContext) {
    const std::string previous = OVText(*state, "previous_context").value_or("");
    if (previous.empty() || !OVRunTask({"context", previous}, nullptr, kMaxAnswer)) {
      if (!OVRunTask({"context", "none"}, &failure, kMaxAnswer)) {
        report("Orvanta could not give back your Taskwarrior context", failure);
        return;
      }
    }
  }
  if (!OVRunTask({"context", "delete", kOVTaskContext}, &failure, kMaxAnswer)) {
    report("Orvanta could not delete its Taskwarrior context \"orvanta\"", failure);
    // The definition left behind is still Orvanta's, but the user's context is given back:
    // the next walk records the context active then.
    OVWriteJSON(Json{{"walk_ended", true}}, contextStatePath(), nullptr);
    return;
  }
  std::error_code ignored;
  std::filesystem::remove(contextStatePath(), ignored);
}

std::unique_ptr<OVProjectSource> OVMakeTaskwarriorSource() {
  return std::make_unique<OVTaskwarriorSource>();
}
