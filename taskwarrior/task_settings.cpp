/*
 * Answers questions about Taskwarrior's configuration from a small JSON copy when the taskrc's
 * stamp still matches, and otherwise from a run of `task`. A fresh read refreshes that copy
 * through the same helper that callers reach after writing the taskrc themselves. The data folder
 * lookup builds on the settings read, while the folder stamp reuses the per-file stamp. An empty
 * stamp means "cannot be told" throughout and never counts as a match.
 */
#include "taskwarrior/task_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "store/json_file.h"
#include "store/roots.h"
#include "taskwarrior/task_runner.h"

namespace {

constexpr std::size_t kMaxSettings = std::size_t{1} << 20;

// One file's stamp: its device, inode, size and modification time to the nanosecond.
std::string fileStamp(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::string();
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
         std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec);
}

std::string settingsPath() {
  return OVLocalRoot() + "/taskwarrior-settings.json";
}

// Stores just the context settings and data.location, so a result served from the copy lacks every
// other name that a fresh run returns.
void keep(const OVTaskConfig& config, const std::string& stamp) {
  if (stamp.empty()) return;
  Json settings = Json::object();
  for (const auto& [name, value] : config) {
    if (name == "context" || name.rfind("context.", 0) == 0 || name == "data.location") {
      settings[name] = value;
    }
  }
  OVWriteJSONCopy(Json{{"taskrc", stamp}, {"settings", std::move(settings)}}, settingsPath(),
                  nullptr);
}

}  // namespace

std::optional<OVTaskConfig> OVReadTaskSettings(OVStoreError* error) {
  // Taken before `task` runs, so that the comparison after the run can notice a taskrc written
  // meanwhile.
  const std::string stamp = fileStamp(OVExistingTaskrc());
  if (!stamp.empty()) {
    std::optional<Json> kept = OVReadJSONFile(settingsPath(), nullptr);
    const Json* settings = kept ? OVObject(*kept, "settings") : nullptr;
    if (settings != nullptr && OVText(*kept, "taskrc") == stamp) {
      OVTaskConfig config;
      for (const auto& [name, value] : settings->items()) {
        if (value.is_string()) config[name] = value.get<std::string>();
      }
      return config;
    }
  }
  std::optional<std::string> out = OVRunTask({"_show"}, error, kMaxSettings);
  if (!out) return std::nullopt;
  // One name=value line each: a taskrc value cannot hold a line break.
  OVTaskConfig config;
  std::size_t begin = 0;
  while (begin < out->size()) {
    std::size_t end = out->find('\n', begin);
    if (end == std::string::npos) end = out->size();
    // The search may run past this line's end, so the check against `end` drops lines without an
    // equals sign. Only the first one splits: "a=b=c" gives name "a" and value "b=c".
    const std::size_t equals = out->find('=', begin);
    if (equals < end)
      config[out->substr(begin, equals - begin)] = out->substr(equals + 1, end - equals - 1);
    begin = end + 1;
  }
  // Kept only when the taskrc did not change while `task` read it.
  if (!stamp.empty() && fileStamp(OVExistingTaskrc()) == stamp) keep(config, stamp);
  return config;
}

void OVKeepTaskSettings(const OVTaskConfig& config) {
  keep(config, fileStamp(OVExistingTaskrc()));
}

std::string OVTaskDataFolder() {
  if (const char* data = OVEnvNonEmpty("TASKDATA")) return data;
  std::optional<OVTaskConfig> config = OVReadTaskSettings(nullptr);
  if (!config) return std::string();
  auto found = config->find("data.location");
  std::string folder = found == config->end() ? std::string() : found->second;
  // Dropping just the tilde keeps the slash: "~/tasks" with HOME "/home/u" becomes
  // "/home/u/tasks".
  if (folder.rfind("~/", 0) == 0) {
    if (const char* home = OVEnvNonEmpty("HOME")) folder = home + folder.substr(1);
  }
  return folder;
}

std::string OVFolderStamp(const std::string& folder) {
  std::error_code error;
  std::vector<std::string> stamps;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    stamps.push_back(entry.path().filename().string() + "=" + fileStamp(entry.path().string()));
  }
  if (error || folder.empty()) return std::string();
  // Directory iteration has no fixed order; without sorting, an unchanged folder could give
  // different stamps.
  std::sort(stamps.begin(), stamps.end());
  std::string stamp;
  for (const std::string& one : stamps) stamp += one + ";";
  return stamp;
}
