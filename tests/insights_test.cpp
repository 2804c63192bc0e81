// history, stats and forecast end to end: the real executable in a throw-away world.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>

#include "tests/support/expect_json.h"
#include "tests/support/world.h"

namespace {

namespace fs = std::filesystem;

const char* kUsage =
    "Usage: Orvanta scan|due|start [--refresh]|current|mark-current [--no-verify]|skip|stop|undo|"
    "interval PROJECT_ID DAYS [REASON] [SOURCE]|category PROJECT_ID CATEGORY|exclude PROJECT_ID|"
    "include PROJECT_ID|daily-check|export|sync-probe [LABEL]|sync-status|open-current";

// Every file under the world's root with its contents: what a read-only command must leave.
std::map<std::string, std::string> filesUnder(const OVTestWorld& world) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(world.root)) {
    // The record cache is this computer's private copy of what it parsed, refreshed by any read.
    if (entry.path().filename() == "event-cache.bin") continue;
    const std::string path = entry.path().string();
    files[path] = entry.is_regular_file() ? world.readFile(path) : "(folder)";
  }
  return files;
}

// A world whose log holds a first scan of the example library and a few reviews.
struct ExampleWorld : OVTestWorld {
  ExampleWorld() {
    env["ORVANTA_SNAPSHOT_FIXTURE"] = OVSourceRoot() + "/examples/snapshot.json";
    env["ORVANTA_NO_OPEN"] = "";
    at("2024-05-15T08:00:00.000Z");
    ok({"category", "Ly8uI2oP6aS4dF1gH9jKzX", "financial"});
    ok({"interval", "Hc4nT8wLq1Zd6VbX3kRmPs", "30"});
    at("2024-05-15T09:00:00.000Z");
    ok({"scan"});
    at("2024-05-16T10:00:00.000Z");
    ok({"start"});
    for (int i = 0; i < 3; ++i) ok({"mark-current", "--no-verify"});
    ok({"interval", "Bv6cX2zL9kJ4hG7fD1sApQ", "3"});
    at("2024-05-17T11:30:00.000Z");
    for (int i = 0; i < 2; ++i) ok({"mark-current", "--no-verify"});
  }
  void at(const std::string& now) { env["ORVANTA_NOW"] = now; }
  Json ok(const std::vector<std::string>& args) {
    OVRunResult run = orvanta(args);
    EXPECT_EQ(run.status, 0) << args[0] << ": " << run.out;
    EXPECT_TRUE(OVPrintedOneObject(run)) << args[0];
    return run.json;
  }
};

struct DaysCase {
  std::vector<std::string> args;
  std::optional<int64_t> days;  // nothing: the usage failure
  friend void PrintTo(const DaysCase& row, std::ostream* out) {
    *out << ::testing::PrintToString(row.args);
  }
};

class InsightsDays : public ::testing::TestWithParam<DaysCase> {};

// DAYS is read leniently, as `interval` reads its days; outside the range is the usage failure,
// whose text stays the fixed one.
TEST_P(InsightsDays, AreReadLenientlyAndRangeChecked) {
  const DaysCase& c = GetParam();
  OVTestWorld world;
  world.env["ORVANTA_NOW"] = "2024-05-15T09:00:00.000Z";
  OVRunResult run = world.orvanta(c.args);
  if (!c.days) {
    EXPECT_TRUE(OVFailedWith(run, kUsage));
  } else {
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(OVPrintedOneObject(run));
    EXPECT_EQ(run.json["ok"], true);
    EXPECT_EQ(run.json["days"], *c.days);
    EXPECT_EQ(run.json.value("until", run.json.value("now", "")), "2024-05-15T09:00:00.000Z");
  }
  EXPECT_TRUE(world.allEvents().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Insights, InsightsDays,
    ::testing::Values(
        DaysCase{{"stats"}, 90}, DaysCase{{"stats", "1"}, 1}, DaysCase{{"stats", "3650"}, 3650},
        DaysCase{{"stats", " 14days"}, 14}, DaysCase{{"stats", "0"}, std::nullopt},
        DaysCase{{"stats", "3651"}, std::nullopt}, DaysCase{{"stats", "-5"}, std::nullopt},
        DaysCase{{"stats", "two"}, std::nullopt}, DaysCase{{"stats", "--refresh"}, std::nullopt},
        DaysCase{{"forecast"}, 14}, DaysCase{{"forecast", "1"}, 1},
        DaysCase{{"forecast", "+365"}, 365}, DaysCase{{"forecast", "366"}, std::nullopt},
        DaysCase{{"forecast", ""}, std::nullopt},
        DaysCase{{"forecast", "99999999999999999999"}, std::nullopt}),
    [](const ::testing::TestParamInfo<DaysCase>& param) {
      std::string name = std::to_string(param.index);
      for (const std::string& arg : param.param.args) {
        for (char c : arg) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        name += '_';
      }
      return name;
    });

// The due queue and the forecast's day 0 agree on the same data, at more than one moment.
TEST(Insights, ForecastDayZeroIsTheDueQueue) {
  ExampleWorld world;
  for (const char* now : {"2024-05-17T11:30:00.000Z", "2024-05-20T10:00:00.000Z",
                          "2024-05-23T10:00:00.000Z", "2024-06-20T00:00:00.000Z"}) {
    SCOPED_TRACE(now);
    world.at(now);
    Json due = world.ok({"due"});
    Json forecast = world.ok({"forecast", "30"});
    ASSERT_EQ(forecast["forecast"].size(), 31u);
    const Json& today = forecast["forecast"][0];
    ASSERT_EQ(today["project_count"], due["due_project_count"]);
    for (std::size_t i = 0; i < due["due_projects"].size(); ++i) {
      const Json& item = due["due_projects"][i];
      const Json& day0 = today["projects"][i];
      for (const char* key : {"id", "name", "category", "interval_days", "due_at"}) {
        EXPECT_EQ(day0[key], item[key]) << key;
      }
    }
  }
}

// Damaged files in the log are skipped as every reader skips them; nothing is written, no
// event is appended and no scan runs (the snapshot stays the stored one).
TEST(Insights, ReadOnlyAndUndisturbedByDamagedFiles) {
  ExampleWorld world;
  world.writeFile(world.eventsRoot + "/broken.json", "{\"event_id\": \"x\", ");
  world.writeFile(world.eventsRoot + "/empty.json", "");
  world.writeFile(world.eventsRoot + "/list.json", "[1, 2]");
  world.writeFile(world.eventsRoot + "/noid.json",
                  R"({"event_type": "reviewed", "project_id": "Ly8uI2oP6aS4dF1gH9jKzX",
                      "timestamp": "2024-05-17T00:00:00.000Z"})");
  fs::create_directories(world.eventsRoot + "/folder.json");
  world.env["ORVANTA_SNAPSHOT_FIXTURE"] = world.root + "/no-such-fixture.json";
  world.at("2024-05-20T10:00:00.000Z");
  const auto before = filesUnder(world);

  Json history = world.ok({"history", "Ly8uI2oP6aS4dF1gH9jKzX"});
  EXPECT_EQ(history["name"], "Emergency fund");
  std::vector<std::string> types;
  for (const Json& entry : history["events"]) types.push_back(entry["event_type"]);
  EXPECT_EQ(types,
            (std::vector<std::string>{"category_confirmed", "project_discovered", "reviewed"}));
  EXPECT_EQ(history["events"][2]["timestamp"], "2024-05-16T10:00:00.000Z");

  Json overview = world.ok({"history"});
  EXPECT_EQ(overview["project_count"], 12);
  EXPECT_EQ(overview["projects"][11]["last_reviewed_at"], "2024-05-17T11:30:00.000Z");
  EXPECT_EQ(overview["projects"][11]["days_since_review"], 2);

  Json stats = world.ok({"stats", "7"});
  EXPECT_EQ(stats["review_count"], 5);
  // Due at the first scan, reviewed a day later; the week holds all five.
  EXPECT_EQ(stats["late_count"], 5);
  EXPECT_EQ(stats["median_lateness_days"], 1.04);
  EXPECT_EQ(stats["reviews_per_week"],
            Json::parse(R"([{"week": "2024-W20", "starts_on": "2024-05-13", "review_count": 5},
                            {"week": "2024-W21", "starts_on": "2024-05-20", "review_count": 0}])"));

  world.ok({"forecast"});
  world.ok({"history", "no-such-project"});
  EXPECT_EQ(filesUnder(world), before);
}

}  // namespace
