// Many command-line runs walking one session at the same moment must not lose each other's
// changes: the queue, the skip counts and the log agree afterwards.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "tests/session_world.h"

namespace {

TEST(SessionConcurrency, SimultaneousSkipsAndMarksAllTakeEffect) {
  constexpr int kProjects = 20;
  constexpr int kMarks = 8;
  constexpr int kSkips = 12;  // fewer than the projects the marks leave: the queue never empties
  OVSessionWorld world;
  std::vector<std::string> ids;
  for (int i = 0; i < kProjects; ++i) ids.push_back("P" + std::to_string(100 + i));
  world.setProjectIDs(ids);
  world.ok({"start"});

  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < kMarks + kSkips; ++i) {
    commands.push_back(i % 5 < 2 ? std::vector<std::string>{"mark-current", "--no-verify"}
                                 : std::vector<std::string>{"skip"});
  }
  std::vector<OVRunResult> runs(commands.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    threads.emplace_back([&, i] { runs[i] = world.orvanta(commands[i]); });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<std::string> markedByRuns;
  std::map<std::string, std::set<int64_t>> countsByRuns;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ASSERT_EQ(runs[i].status, 0) << runs[i].out << runs[i].err;
    if (commands[i][0] == "skip") {
      // Each skip of a project saw the count the one before it left.
      EXPECT_TRUE(countsByRuns[runs[i].json["skipped_project_id"].get<std::string>()]
                      .insert(runs[i].json["skip_count"].get<int64_t>())
                      .second);
    } else {
      EXPECT_TRUE(
          markedByRuns.insert(runs[i].json["reviewed_project_id"].get<std::string>()).second);
    }
  }
  EXPECT_EQ(markedByRuns.size(), static_cast<std::size_t>(kMarks));

  std::set<std::string> reviewed;
  std::set<std::string> reviewEvents;
  for (const Json& event : world.eventsOfType("reviewed")) {
    reviewed.insert(event["project_id"].get<std::string>());
    reviewEvents.insert(event["event_id"].get<std::string>());
  }
  EXPECT_EQ(reviewed, markedByRuns);

  Json record = world.session();
  int64_t skips = 0;
  std::set<std::string> dropped;
  for (const auto& [id, count] : record["skip_counts"].items()) {
    const int64_t value = count.get<int64_t>();
    skips += value;
    EXPECT_EQ(countsByRuns[id].size(), static_cast<std::size_t>(value)) << id;
    if (value >= 2) dropped.insert(id);
  }
  EXPECT_EQ(skips, kSkips);

  // Every project is in exactly one place: still queued, reviewed, or dropped by a second skip.
  std::multiset<std::string> places;
  for (const Json& id : record["queue"]) places.insert(id.get<std::string>());
  EXPECT_EQ(std::set<std::string>(places.begin(), places.end()).size(), places.size());
  places.insert(reviewed.begin(), reviewed.end());
  places.insert(dropped.begin(), dropped.end());
  EXPECT_EQ(places, std::multiset<std::string>(ids.begin(), ids.end()));
  EXPECT_EQ(record["active"], 1);

  EXPECT_EQ(reviewEvents.count(record["last_review_event_id"].get<std::string>()), 1u);
  EXPECT_EQ(reviewed.count(record["last_review_project_id"].get<std::string>()), 1u);
}

}  // namespace
