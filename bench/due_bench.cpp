// Builds a shared log of many event files over a few hundred projects (ORVANTA_BENCH_EVENTS,
// 100000 by default) and times a whole `Orvanta due` run on it against the floor: listing the
// events folder and reading every file once; then history, stats and forecast on the same log.
// Run: build/bench/orvanta_due_bench
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_log.h"
#include "platform/host.h"
#include "store/clock.h"
#include "store/json.h"

namespace fs = std::filesystem;

namespace {

struct BenchWorld {
  std::string root, events, local, fixture;
  std::size_t eventCount = 0;

  BenchWorld() {
    const char* wanted = std::getenv("ORVANTA_BENCH_EVENTS");
    const std::size_t total = wanted != nullptr ? std::strtoul(wanted, nullptr, 10) : 100000;
    std::string pattern = (fs::temp_directory_path() / "orvanta-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    events = root + "/shared/events";
    local = root + "/local";
    fixture = root + "/snapshot.json";
    fs::create_directories(events);
    fs::create_directories(local + "/outbox");

    eventCount = OVWriteBenchLog(events, fixture, total).eventCount;
  }

  // ORVANTA_BENCH_KEEP keeps the world for measuring other commands on it (with hyperfine).
  ~BenchWorld() {
    if (std::getenv("ORVANTA_BENCH_KEEP") != nullptr) {
      std::fprintf(stderr, "kept the benchmark world in %s\n", root.c_str());
      return;
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

BenchWorld& world() {
  static BenchWorld instance;
  return instance;
}

// The floor: list the events folder and read every file once.
void BM_ListAndReadEvents(benchmark::State& state) {
  BenchWorld& w = world();
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    benchmark::DoNotOptimize(OVReadEveryFile(w.events, buffer));
  }
  state.counters["events"] = double(w.eventCount);
}

// A whole Orvanta process with `args` on the world's log.
void runOrvanta(benchmark::State& state, std::vector<std::string> args) {
  BenchWorld& w = world();
  std::string localEnv = "ORVANTA_LOCAL_ROOT=" + w.local;
  std::string sharedEnv = "ORVANTA_SHARED_ROOT=" + w.root + "/shared";
  std::string fixtureEnv = "ORVANTA_SNAPSHOT_FIXTURE=" + w.fixture;
  std::string nowEnv = "ORVANTA_NOW=2024-05-01T09:00:00.000Z";
  std::string homeEnv = "HOME=" + w.root;
  std::vector<char*> envp = {localEnv.data(), sharedEnv.data(), fixtureEnv.data(),
                             nowEnv.data(),   homeEnv.data(),   nullptr};
  std::string binary = ORVANTA_BENCH_BINARY;
  std::vector<char*> argv = {binary.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    gint status = 0;
    gchar* out = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), envp.data(), G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                      nullptr, &out, nullptr, &status, nullptr) ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("Orvanta failed");
    }
    g_free(out);
  }
  state.counters["events"] = double(w.eventCount);
}

// A whole `Orvanta due` process: scan from a fixture, read and fold the log, plan the queue.
void BM_OrvantaDue(benchmark::State& state) {
  runOrvanta(state, {"due"});
}

// The read-only insights on the same log, to be compared with `due` (the stored snapshot comes
// from the `due` runs before them). stats covers the whole log, its costliest case.
void BM_OrvantaInsight(benchmark::State& state, std::vector<std::string> args) {
  runOrvanta(state, std::move(args));
}

}  // namespace

BENCHMARK(BM_ListAndReadEvents)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_OrvantaDue)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(BM_OrvantaInsight, history, std::vector<std::string>{"history"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(BM_OrvantaInsight, history_project,
                  std::vector<std::string>{"history", "P100007xYz7QkLmN2"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(BM_OrvantaInsight, stats_3650, std::vector<std::string>{"stats", "3650"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(BM_OrvantaInsight, forecast_365, std::vector<std::string>{"forecast", "365"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_MAIN();
