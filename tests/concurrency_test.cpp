// Many processes appending to and reading one log at once, as command-line runs and the panel
// do: no record may be lost, by a reader or on disk, and every file must stay whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "tests/support/expect_json.h"
#include "tests/support/world.h"

namespace {

TEST(Concurrency, ParallelAppendsAndReadsLoseNothing) {
  // Two computers share one events folder; each has several processes at work at once, which
  // share its outbox.
  OVTestWorld desk;
  OVTestWorld laptop;
  laptop.env["ORVANTA_SHARED_ROOT"] = desk.sharedRoot;
  const OVTestWorld* computers[] = {&desk, &laptop};
  constexpr int kWorkers = 4;
  constexpr int kRounds = 3;

  std::mutex mutex;
  std::set<std::string> committed[2];  // probe ids whose command has finished, per computer
  std::vector<std::string> failures;
  auto fail = [&](std::string text) {
    std::lock_guard lock(mutex);
    failures.push_back(std::move(text));
  };

  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      const int computer = w % 4 == 3 ? 1 : 0;
      const OVTestWorld& world = *computers[computer];
      for (int round = 0; round < kRounds; ++round) {
        OVRunResult probe =
            world.orvanta({"sync-probe", "w" + std::to_string(w) + "r" + std::to_string(round)});
        if (!OVPrintedOneObject(probe) || probe.status != 0) {
          fail("probe failed: " + probe.out + probe.err);
          continue;
        }
        std::set<std::string> mustSee;
        {
          std::lock_guard lock(mutex);
          committed[computer].insert(probe.json.value("event_id", ""));
          mustSee = committed[computer];
        }
        // A reader on the same computer sees every probe finished there before it started.
        OVRunResult status = world.orvanta({"sync-status"});
        if (!OVPrintedOneObject(status) || status.status != 0) {
          fail("status failed: " + status.out + status.err);
          continue;
        }
        for (const Json& entry : status.json["probes"]) mustSee.erase(entry.value("event_id", ""));
        for (const std::string& id : mustSee) fail("reader missed " + id);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::string& failure : failures) ADD_FAILURE() << failure;

  std::set<std::string> all = committed[0];
  all.insert(committed[1].begin(), committed[1].end());
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kWorkers * kRounds));

  // Once each computer has read again, both list every probe, in the same order, and every
  // record sits whole in the events folder under its own name.
  Json listed[2];
  for (int c = 0; c < 2; ++c) listed[c] = computers[c]->orvanta({"sync-status"}).json;
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(listed[c]["probe_count"], all.size());
    EXPECT_EQ(listed[c], listed[0]);
    EXPECT_TRUE(computers[c]->namesIn(computers[c]->outboxRoot).empty());
  }
  std::vector<std::string> expectedNames;
  for (const std::string& id : all) expectedNames.push_back(id + ".json");
  std::sort(expectedNames.begin(), expectedNames.end());
  EXPECT_EQ(desk.namesIn(desk.eventsRoot), expectedNames) << "no temporary file is left";
  for (const std::string& name : desk.namesIn(desk.eventsRoot)) {
    Json event = Json::parse(desk.readFile(desk.eventsRoot + "/" + name), nullptr, false);
    EXPECT_EQ(event.value("event_id", "") + ".json", name);
    EXPECT_EQ(event.value("event_type", ""), "sync_probe");
  }
}

TEST(Concurrency, RecordsMovingOutOfTheOutboxAreNeverMissed) {
  // Records left in the outbox while the events folder was unreachable; several processes
  // then carry them over at once while each reads the whole log.
  OVTestWorld world;
  constexpr int kWaiting = 40;
  constexpr int kReaders = 4;
  for (int i = 0; i < kWaiting; ++i) {
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    world.writeJSON(world.outboxRoot + "/" + id + ".json",
                    {{"schema_version", 1},
                     {"event_id", id},
                     {"event_type", "sync_probe"},
                     {"timestamp", "2024-05-01T09:30:00.000Z"},
                     {"device_id", "Desk"}});
  }
  std::vector<OVRunResult> runs(kReaders);
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] { runs[r] = world.orvanta({"sync-status"}); });
  }
  for (std::thread& reader : readers) reader.join();
  for (const OVRunResult& run : runs) {
    ASSERT_TRUE(OVPrintedOneObject(run));
    EXPECT_EQ(run.json["probe_count"], kWaiting);
  }
  EXPECT_TRUE(world.namesIn(world.outboxRoot).empty());
  EXPECT_EQ(world.namesIn(world.eventsRoot).size(), static_cast<std::size_t>(kWaiting));
}

}  // namespace
