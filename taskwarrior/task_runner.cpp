/*
 * Runs one `task` command and gives back its standard output, or nothing with the error filled.
 * The files and folders that the environment names are checked before anything is started, then
 * the fixed overrides and the caller's arguments go out as one argument list. What comes back is
 * tested in turn for a failed launch, a timeout, oversized output and a non-zero exit, and each of
 * these ends in the same error code with its own message.
 */
#include "taskwarrior/task_runner.h"

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/host.h"
#include "platform/process.h"
#include "store/json.h"
#include "store/roots.h"
#include "store/text.h"

namespace fs = std::filesystem;

namespace {

void fail(OVStoreError* error, const std::string& message) {
  OVSetAppError(error, kOVErrorTaskwarriorFailed, message);
}

// Checks what `task` would otherwise quietly create.
bool checkFiles(OVStoreError* error) {
  // With an error code passed in, the filesystem calls return false instead of throwing, so a path
  // that cannot be examined counts as missing.
  std::error_code ignored;
  if (const char* rc = OVEnvNonEmpty("TASKRC");
      rc != nullptr && !fs::is_regular_file(rc, ignored)) {
    fail(error, std::string("Taskwarrior's configuration file TASKRC=") + rc +
                    " does not exist or is not a file.");
    return false;
  }
  // Only matters when TASKRC is unset or empty: a set one has passed the check above and is
  // returned as it stands.
  if (OVExistingTaskrc().empty()) {
    fail(error,
         "Taskwarrior has no configuration file (~/.taskrc): run task once to set it up, or set "
         "TASKRC.");
    return false;
  }
  if (const char* data = OVEnvNonEmpty("TASKDATA")) {
    if (!fs::is_directory(data, ignored)) {
      fail(error, std::string("Taskwarrior's data folder TASKDATA=") + data +
                      " does not exist or is not a folder.");
      return false;
    }
    // On a folder, R_OK is the right to list it and X_OK the right to reach the files inside.
    // Write access is not tested here.
    if (::access(data, R_OK | X_OK) != 0) {
      fail(error, std::string("Taskwarrior's data folder TASKDATA=") + data + " cannot be read.");
      return false;
    }
  }
  return true;
}

}  // namespace

// The taskrc `task` would read: TASKRC, else ~/.taskrc, else the XDG one. Empty when none
// exists, in which case `task` would write a sample file into the user's home.
std::string OVExistingTaskrc() {
  if (const char* rc = OVEnvNonEmpty("TASKRC")) return rc;
  std::error_code ignored;
  const std::string home = OVHomeFolder() + "/.taskrc";
  if (fs::exists(home, ignored)) return home;
  // With XDG_CONFIG_HOME=/x/cfg the path is /x/cfg/task/taskrc; without it, .config/task/taskrc
  // under the home folder.
  const char* config = OVEnvNonEmpty("XDG_CONFIG_HOME");
  const std::string xdg =
      (config != nullptr ? std::string(config) : OVHomeFolder() + "/.config") + "/task/taskrc";
  if (fs::exists(xdg, ignored)) return xdg;
  return {};
}

std::optional<std::string> OVRunTask(const std::vector<std::string>& args, OVStoreError* error,
                                     std::size_t maxOutput, std::chrono::seconds timeLimit) {
  if (!checkFiles(error)) return std::nullopt;
  std::vector<std::string> argv = {"task",
                                   "rc.confirmation=off",
                                   "rc.hooks=off",
                                   "rc.verbose=nothing",
                                   "rc.json.array=on",
                                   "rc.recurrence=off",
                                   "rc.gc=off",
                                   "rc.color=off"};
  argv.insert(argv.end(), args.begin(), args.end());
  OVStoreError launchError;
  std::optional<OVProcessResult> run =
      OVRunProcess(argv, &launchError, maxOutput, OVProcessInput::kNull, timeLimit);
  if (!run) {
    fail(error, "Could not run Taskwarrior (is the taskwarrior package installed?): " +
                    launchError.message);
    return std::nullopt;
  }
  // Tested before the exit status, so that a run cut short gets its specific message rather than
  // the general one for a failed query.
  if (run->timedOut) {
    fail(error,
         "Taskwarrior did not answer within " + std::to_string(timeLimit.count()) + " seconds.");
    return std::nullopt;
  }
  if (run->outputTooLarge) {
    fail(error, "Taskwarrior query failed: its output is larger than Orvanta reads.");
    return std::nullopt;
  }
  if (run->status != 0) {
    // Error text that is not valid UTF-8 is dropped whole, which leaves the plain message, as
    // blank text does.
    const bool utf8 =
        g_utf8_validate(run->err.data(), static_cast<gssize>(run->err.size()), nullptr);
    const std::string said = utf8 ? OVTrim(run->err) : std::string();
    fail(error, said.empty() ? "Taskwarrior query failed." : "Taskwarrior query failed: " + said);
    return std::nullopt;
  }
  return std::move(run->out);
}
