// The cost of a scan with Taskwarrior as the source, against running `task export` alone on the
// same data: 1,000 projects of 20 tasks each (ORVANTA_BENCH_TASK_PROJECTS for another count),
// imported in one `task import`. `Orvanta scan` and the export are run in turn, so that load on
// the machine falls on both alike, and the medians are compared.
// Run: scripts/bench.sh (after the other figures).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/json.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

// Each run of 20,000 tasks takes seconds: seven of each keep the figure within three minutes.
constexpr int kRuns = 7;

// Runs a program (searched on PATH) to its end with its output thrown away; its wall time in
// milliseconds, or a negative value when it failed.
double timedRun(std::vector<std::string> argv, const std::vector<std::string>& env) {
  std::vector<char*> args;
  std::vector<char*> envp;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> envCopy = env;
  for (std::string& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
      .count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Tasks that look like a real list: most pending, some done, some waiting, blocked or tagged.
Json generatedTasks(int projects) {
  Json tasks = Json::array();
  int n = 0;
  for (int p = 0; p < projects; ++p) {
    const std::string project = "Area" + std::to_string(p % 10) + ".Project " + std::to_string(p);
    for (int t = 0; t < 20; ++t, ++n) {
      char uuid[40];
      std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", n);
      Json task = {{"uuid", uuid},
                   {"description", "Task " + std::to_string(t) + " of " + project},
                   {"project", project},
                   {"status", t < 4 ? "completed" : "pending"},
                   {"entry", "20240101T090000Z"},
                   {"modified", "20240301T090000Z"}};
      if (t < 4) task["end"] = "20240301T090000Z";
      if (t % 5 == 1) task["wait"] = "20300101T000000Z";
      if (t % 7 == 2) task["due"] = "20240615T170000Z";
      if (t % 3 == 0) task["tags"] = {"work", t % 2 == 0 ? "someday" : "next"};
      if (t % 6 == 5) {
        char dep[40];
        std::snprintf(dep, sizeof dep, "00000000-0000-4000-8000-%012d", n - 1);
        task["depends"] = {dep};
      }
      tasks.push_back(std::move(task));
    }
  }
  return tasks;
}

}  // namespace

int main() {
  const char* count = std::getenv("ORVANTA_BENCH_TASK_PROJECTS");
  const int projects = count != nullptr && std::atoi(count) > 0 ? std::atoi(count) : 1000;
  std::string pattern = (fs::temp_directory_path() / "orvanta-task-bench-XXXXXX").string();
  const std::string root = ::mkdtemp(pattern.data());
  const std::string taskrc = root + "/taskrc";
  const std::string importFile = root + "/tasks.json";
  std::ofstream(taskrc).flush();
  fs::create_directories(root + "/task");
  std::ofstream(importFile) << generatedTasks(projects).dump();

  std::vector<std::string> env = {"TASKRC=" + taskrc,
                                  "TASKDATA=" + root + "/task",
                                  "ORVANTA_SOURCE=taskwarrior",
                                  "ORVANTA_LOCAL_ROOT=" + root + "/local",
                                  "ORVANTA_SHARED_ROOT=" + root + "/shared",
                                  "ORVANTA_NO_OPEN=",
                                  "HOME=" + root,
                                  "DBUS_SESSION_BUS_ADDRESS=disabled:"};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);

  const std::vector<std::string> exportAlone = {"task",
                                                "rc.confirmation=off",
                                                "rc.hooks=off",
                                                "rc.verbose=nothing",
                                                "rc.json.array=on",
                                                "rc.recurrence=off",
                                                "rc.gc=off",
                                                "rc.color=off",
                                                "rc.context=none",
                                                "export"};
  const std::vector<std::string> scan = {ORVANTA_BENCH_BINARY, "scan"};
  int status = 0;
  if (timedRun({"task", "rc.confirmation=off", "rc.hooks=off", "rc.verbose=nothing",
                "rc.recurrence=off", "import", importFile},
               env) < 0 ||
      timedRun(scan, env) < 0) {  // the first scan records every project once
    std::fprintf(stderr, "taskwarrior bench: could not set up the task list\n");
    status = 1;
  } else {
    std::vector<double> exports;
    std::vector<double> scans;
    for (int i = 0; i < kRuns; ++i) {
      exports.push_back(timedRun(exportAlone, env));
      scans.push_back(timedRun(scan, env));
    }
    const double e = median(exports);
    const double s = median(scans);
    std::printf(
        "| Taskwarrior (%d projects x 20 tasks, median of %d, taken in turn) | ms | vs "
        "`task export` |\n|---|---:|---:|\n",
        projects, kRuns);
    std::printf("| `task export` alone | %.1f | 1.00x |\n", e);
    std::printf("| `Orvanta scan` | %.1f | %.2fx |\n", s, s / e);
    if (e <= 0 || s <= 0) status = 1;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
