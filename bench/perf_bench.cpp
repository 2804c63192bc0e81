// Every performance figure of Orvanta in one run: builds generated logs of 10,000, 50,000,
// 100,000 and 200,000 events over 300 projects (ORVANTA_BENCH_SIZES, comma-separated, to choose
// others), times each figure with Google Benchmark, and prints one table of ratios measured in
// the same run, so that load on the machine cancels out:
//   due warm  : `Orvanta due` with the record cache in place, against the floor
//   due cold  : `Orvanta due` on a log this computer has never read (no cache), against the floor
//   export    : `Orvanta export` against `Orvanta due` (both warm)
//   RSS       : the peak resident memory of due/export against the log's bytes
//   skip      : a Skip on one long-lived store (the panel's case), against the floor
//   start     : `Orvanta current` and `Orvanta stop` against an empty C program, taken in turn
//               (medians)
//   review key: a key of `Orvanta review` (its store operation and the redraw) against the
//               command it stands for run on its own, `mark-current` for r and `skip` for s,
//               taken in turn (medians)
// The floor is listing the events folder and opening, reading and closing every file once.
// Run: scripts/bench.sh (builds, then runs build/bench/orvanta_perf_bench).
#include <benchmark/benchmark.h>
#include <dirent.h>
#define NCURSES_WIDECHAR 1
#include <fcntl.h>
#include <ncursesw/curses.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_log.h"
#include "platform/host.h"
#include "session/walk.h"
#include "store/clock.h"
#include "store/event_cache.h"
#include "store/json.h"
#include "store/roots.h"
#include "store/store.h"
#include "terminal/review_screen.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

struct World {
  std::size_t size = 0;
  std::string root, shared, events, local, fixture;
  std::size_t eventCount = 0, logBytes = 0;
  long peakRSSKiB = 0;

  explicit World(std::size_t total) : size(total) {
    std::string pattern = (fs::temp_directory_path() / "orvanta-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    shared = root + "/shared";
    events = shared + "/events";
    local = root + "/local";
    fixture = root + "/snapshot.json";
    fs::create_directories(events);
    fs::create_directories(local + "/outbox");

    const OVBenchLog log = OVWriteBenchLog(events, fixture, total);
    eventCount = log.eventCount;
    logBytes = log.logBytes;
  }

  ~World() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  std::vector<std::string> environment() const {
    return {"ORVANTA_LOCAL_ROOT=" + local,
            "ORVANTA_SHARED_ROOT=" + shared,
            "ORVANTA_SNAPSHOT_FIXTURE=" + fixture,
            "ORVANTA_NOW=2024-05-01T09:00:00.000Z",
            "HOME=" + root,
            "DBUS_SESSION_BUS_ADDRESS=disabled:",
            "ORVANTA_NO_OPEN=1"};
  }
  void dropCache() const { ::unlink(OVEventCachePathFor(local).c_str()); }
  static std::string OVEventCachePathFor(const std::string& localRoot) {
    return localRoot + "/event-cache.bin";
  }
};

// Runs a program to its end with its output thrown away; returns its peak RSS in KiB, or -1.
long runProcess(const std::string& binary, const std::vector<std::string>& args,
                const std::vector<std::string>& env) {
  std::vector<char*> argv, envp;
  std::vector<std::string> all = {binary};
  all.insert(all.end(), args.begin(), args.end());
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envCopy = env;
  for (std::string& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

std::vector<std::unique_ptr<World>>& worlds() {
  static std::vector<std::unique_ptr<World>> instance;
  return instance;
}

void floorRead(benchmark::State& state, World* w) {
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    benchmark::DoNotOptimize(OVReadEveryFile(w->events, buffer));
  }
}

// The cost of each way of telling an unchanged file: listing alone (trusting names), and
// listing with one stat per file (what the cache does).
void listOnly(benchmark::State& state, World* w, bool withStat) {
  for (auto _ : state) {
    std::size_t count = 0;
    DIR* dir = ::opendir(w->events.c_str());
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      if (withStat) {
        struct stat info {};
        ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW);
        count += std::size_t(info.st_size);
      }
      ++count;
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(count);
  }
}

void command(benchmark::State& state, World* w, std::string word, bool cold) {
  const auto env = w->environment();
  if (!cold) runProcess(ORVANTA_BENCH_BINARY, {word}, env);  // leaves the cache in place
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      w->dropCache();
      state.ResumeTiming();
    }
    long rss = runProcess(ORVANTA_BENCH_BINARY, {word}, env);
    if (rss < 0) state.SkipWithError(("Orvanta " + word + " failed").c_str());
    w->peakRSSKiB = std::max(w->peakRSSKiB, rss);
  }
  state.counters["peak_rss_kib"] = double(w->peakRSSKiB);
}

// The panel's case: one store for the life of the process, one Skip per iteration.
void panelSkip(benchmark::State& state, World* w) {
  for (const std::string& e : w->environment()) {
    const auto eq = e.find('=');
    ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  OVReviewStore store;
  OVStoreError error;
  if (!store.startSessionRefreshing(true, &error)) state.SkipWithError("start failed");
  for (auto _ : state) {
    if (!store.skipCurrent(&error)) {
      state.PauseTiming();
      (void)store.startSessionRefreshing(true, &error);
      state.ResumeTiming();
    }
  }
}

// The medians of the terminal review's keys and their commands, by name and log size.
std::map<std::string, double>& keyMedians() {
  static std::map<std::string, double> medians;
  return medians;
}

double median(std::vector<double> times) {
  if (times.empty()) return 0;
  std::nth_element(times.begin(), times.begin() + long(times.size() / 2), times.end());
  return times[times.size() / 2];
}

// `Orvanta review`'s r and s in one long-lived process, each with its redraw into an 80x24
// screen written to /dev/null, taken in turn with `Orvanta mark-current` and `Orvanta skip` run
// on their own. Both marks check the shown project, pinned to the head of the queue.
void terminalKeys(benchmark::State& state, World* w) {
  std::vector<std::string> env = w->environment();
  for (const std::string& e : env) {
    const auto eq = e.find('=');
    ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  OVKeepEventLogInMemory(true);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  FILE* out = std::fopen("/dev/null", "w");
  FILE* in = std::fopen("/dev/null", "r");
  SCREEN* screen = newterm("xterm-256color", out, in);
  if (screen == nullptr) {
    state.SkipWithError("no terminal description for xterm-256color");
    return;
  }
  OVReviewStore store;
  OVWalk walk(store);
  OVStoreError error;
  if (!walk.start(true, &error)) state.SkipWithError("start failed");
  OVReviewScreen face(walk, true);
  std::vector<double> keyR, keyS, markCommand, skipCommand;
  auto timed = [](auto&& step) {
    const auto begin = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
        .count();
  };
  // The head of the queue as the source shows it, for both kinds of mark.
  auto pinHead = [&] {
    walk.reread();
    if (walk.view().projectID.empty()) (void)walk.start(true, &error);
    const std::string head = walk.view().projectID;
    ::setenv("ORVANTA_VISIBLE_PROJECT_ID", head.c_str(), 1);
    std::vector<std::string> withHead = env;
    withHead.push_back("ORVANTA_VISIBLE_PROJECT_ID=" + head);
    return withHead;
  };
  auto key = [&](wchar_t pressed) {
    return timed([&] {
      face.press(pressed, false);
      face.draw();
      refresh();
    });
  };
  auto command = [&](const std::string& word, const std::vector<std::string>& withHead) {
    return timed([&] {
      if (runProcess(ORVANTA_BENCH_BINARY, {word}, withHead) < 0) {
        state.SkipWithError(("Orvanta " + word + " failed").c_str());
      }
    });
  };
  // Whichever reads the log first after a new event file pays for reading it (and for the
  // record cache it rewrites), so each pair is taken in both orders in turn.
  bool keyFirst = true;
  for (auto _ : state) {
    double total = 0;
    for (int pair = 0; pair < 2; ++pair) {
      const bool mark = pair == 0;
      for (int side = 0; side < 2; ++side) {
        std::vector<std::string> withHead = pinHead();
        if ((side == 0) == keyFirst) {
          total += (mark ? keyR : keyS).emplace_back(key(mark ? L'r' : L's'));
          if (!walk.failure().empty()) state.SkipWithError(walk.failure().c_str());
        } else {
          total += (mark ? markCommand : skipCommand)
                       .emplace_back(command(mark ? "mark-current" : "skip", withHead));
        }
      }
    }
    keyFirst = !keyFirst;
    state.SetIterationTime(total / 1000);
  }
  endwin();
  delscreen(screen);
  std::fclose(out);
  std::fclose(in);
  ::unsetenv("ORVANTA_VISIBLE_PROJECT_ID");
  const std::string n = "/" + std::to_string(w->size);
  keyMedians()["key_r" + n] = median(keyR);
  keyMedians()["key_s" + n] = median(keyS);
  keyMedians()["mark_command" + n] = median(markCommand);
  keyMedians()["skip_command" + n] = median(skipCommand);
}

// Starts of the empty C program, `Orvanta current` and `Orvanta stop`, taken in turn on empty
// roots (no session and no log, so nothing but the start is timed). Taking them in turn, and
// the median of each, keeps a passing load on the machine from landing on one of them alone.
std::map<std::string, double>& startMedians() {
  static std::map<std::string, double> medians;
  return medians;
}

void starts(benchmark::State& state) {
  World* w = worlds().front().get();
  const std::string empty = w->root + "/empty";
  const std::vector<std::string> env = {"ORVANTA_LOCAL_ROOT=" + empty + "/local",
                                        "ORVANTA_SHARED_ROOT=" + empty + "/shared", "HOME=" + empty,
                                        "DBUS_SESSION_BUS_ADDRESS=disabled:"};
  const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
      {ORVANTA_BENCH_EMPTY, {}},
      {ORVANTA_BENCH_BINARY, {"current"}},
      {ORVANTA_BENCH_BINARY, {"stop"}}};
  std::vector<std::vector<double>> times(programs.size());
  for (auto _ : state) {
    double total = 0;
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const auto begin = std::chrono::steady_clock::now();
      if (runProcess(programs[p].first, programs[p].second, env) < 0) {
        state.SkipWithError("run failed");
      }
      const std::chrono::duration<double, std::milli> took =
          std::chrono::steady_clock::now() - begin;
      times[p].push_back(took.count());
      total += took.count();
    }
    state.SetIterationTime(total / 1000);
  }
  const char* names[] = {"start_empty_c", "start_current", "start_stop"};
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::vector<double>& t = times[p];
    if (t.empty()) continue;
    std::nth_element(t.begin(), t.begin() + long(t.size() / 2), t.end());
    startMedians()[names[p]] = t[t.size() / 2];
  }
}

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        ms[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes = {10000, 50000, 100000, 200000};
  if (const char* wanted = std::getenv("ORVANTA_BENCH_SIZES")) {
    sizes.clear();
    std::string list = wanted;
    for (std::size_t pos = 0; pos < list.size();) {
      std::size_t comma = list.find(',', pos);
      if (comma == std::string::npos) comma = list.size();
      sizes.push_back(std::strtoul(list.substr(pos, comma - pos).c_str(), nullptr, 10));
      pos = comma + 1;
    }
  }
  for (std::size_t size : sizes) {
    std::fprintf(stderr, "building a log of %zu events...\n", size);
    worlds().push_back(std::make_unique<World>(size));
  }
  for (auto& owned : worlds()) {
    World* w = owned.get();
    const std::string n = "/" + std::to_string(w->size);
    // Few iterations on the large logs keep a whole run within minutes.
    const int iterations = w->size <= 10000 ? 20 : w->size <= 50000 ? 6 : w->size <= 100000 ? 4 : 3;
    auto add = [&](const std::string& name, auto fn) {
      benchmark::RegisterBenchmark((name + n).c_str(), fn)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(iterations);
    };
    add("floor", [w](benchmark::State& s) { floorRead(s, w); });
    add("list", [w](benchmark::State& s) { listOnly(s, w, false); });
    add("list_stat", [w](benchmark::State& s) { listOnly(s, w, true); });
    add("due_cold", [w](benchmark::State& s) { command(s, w, "due", true); });
    add("due_warm", [w](benchmark::State& s) { command(s, w, "due", false); });
    add("export", [w](benchmark::State& s) { command(s, w, "export", false); });
    add("skip", [w](benchmark::State& s) { panelSkip(s, w); });
    benchmark::RegisterBenchmark(("review_keys" + n).c_str(),
                                 [w](benchmark::State& s) { terminalKeys(s, w); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(std::max(iterations, 10));
  }
  benchmark::RegisterBenchmark("starts", starts)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(500);

  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  auto get = [&](const std::string& name) {
    auto found = collector.ms.find(name);
    if (found != collector.ms.end()) return found->second;
    auto median = startMedians().find(name);
    return median != startMedians().end() ? median->second : 0.0;
  };
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf(
      "\n| events | floor (ms) | due warm / floor | due cold / floor | export / due | "
      "peak RSS / log bytes | panel skip / floor | stat per file / floor |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (auto& w : worlds()) {
    const std::string n = "/" + std::to_string(w->size);
    const double floorMs = get("floor" + n);
    std::printf("| %zu | %.0f | %.2f× | %.2f× | %.2f× | %.2f× | %.2f× | %.2f× |\n", w->eventCount,
                floorMs, ratio(get("due_warm" + n), floorMs), ratio(get("due_cold" + n), floorMs),
                ratio(get("export" + n), get("due_warm" + n)),
                ratio(double(w->peakRSSKiB) * 1024, double(w->logBytes)),
                ratio(get("skip" + n), floorMs),
                ratio(get("list_stat" + n) - get("list" + n), floorMs));
  }
  const double empty = get("start_empty_c");
  std::printf(
      "\n| start (median of 500, taken in turn) | ms | vs an empty C program |\n"
      "|---|---:|---:|\n");
  std::printf("| empty C program | %.2f | 1.00× |\n", empty);
  std::printf("| `Orvanta current` | %.2f | %.2f× |\n", get("start_current"),
              ratio(get("start_current"), empty));
  std::printf("| `Orvanta stop` | %.2f | %.2f× |\n", get("start_stop"),
              ratio(get("start_stop"), empty));
  std::printf(
      "\n| events | review r (ms) | `mark-current` (ms) | r / `mark-current` | review s (ms) | "
      "`skip` (ms) | s / `skip` |\n|---:|---:|---:|---:|---:|---:|---:|\n");
  for (auto& w : worlds()) {
    const std::string n = "/" + std::to_string(w->size);
    auto key = [&](const std::string& name) { return keyMedians()[name + n]; };
    std::printf("| %zu | %.1f | %.1f | %.2f× | %.1f | %.1f | %.2f× |\n", w->eventCount,
                key("key_r"), key("mark_command"), ratio(key("key_r"), key("mark_command")),
                key("key_s"), key("skip_command"), ratio(key("key_s"), key("skip_command")));
  }
  benchmark::Shutdown();
  worlds().clear();
  return 0;
}
