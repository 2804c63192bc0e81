// Every command prints byte for byte the same with the local record cache as without it, on the
// bundled example data and on a generated log: two worlds walk the same steps, one of them with
// ORVANTA_NO_CACHE set.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/host.h"
#include "store/json.h"
#include "tests/support/world.h"

namespace {

// Runs one fixed list of commands in two worlds, one with the cache and one without, and compares
// status and output after each step. A step's environment is merged into both worlds before its
// command, and each command works on what the earlier ones left behind, so the order of the list
// is part of the test. The suite runs twice, once without and once with a generated log, which is
// written alike into both worlds before the first step.
struct Step {
  std::vector<std::string> args;
  std::map<std::string, std::optional<std::string>> env;
};

// A log of a few hundred records of every kind over the example projects, written alike into
// both worlds.
void writeGeneratedLog(const std::vector<OVTestWorld*>& worlds) {
  const std::vector<std::string> projects = {"Ly8uI2oP6aS4dF1gH9jKzX", "3kPw9sNfQ2bVx7cHt6mJdA",
                                             "Hc4nT8wLq1Zd6VbX3kRmPs", "unknown-project"};
  // The fixed seed repeats the same kinds and projects on each run; the event ids come from
  // OVRandomUUID instead.
  std::mt19937 random(7);
  std::vector<std::string> reviews;
  for (int i = 0; i < 400; ++i) {
    const std::string id = OVRandomUUID();
    const std::string& project = projects[random() % projects.size()];
    char stamp[32];
    // Days stop at 28, so the date is valid in each of the four months: i = 30 gives
    // 2024-03-03T06. Stamps do not rise with i, and i and i + 168 share one, so the log holds
    // records out of order and ties in time.
    std::snprintf(stamp, sizeof stamp, "2024-0%d-%02dT%02d:00:00.000Z", 1 + i % 4, 1 + i % 28,
                  i % 24);
    Json record = {{"schema_version", 1},
                   {"event_id", id},
                   {"timestamp", stamp},
                   {"device_id", i % 3 ? "Desk" : "Laptop"},
                   {"project_id", project}};
    switch (random() % 6) {
      case 0:
        record["event_type"] = "reviewed";
        reviews.push_back(id);
        break;
      case 1:
        record["event_type"] = "interval_changed";
        record["detail"] = {{"days", 1 + random() % 40}, {"source", "review_window"}};
        break;
      case 2:
        record["event_type"] = "category_confirmed";
        record["detail"] = {{"category", random() % 2 ? "financial" : "household"}};
        break;
      case 3:
        record["event_type"] = "review_undone";
        // The target is the latest review generated, so two undos with no review between them name
        // the same one. Before the first review it is "none", which is no record's id.
        record["detail"] = {{"target_event_id", reviews.empty() ? "none" : reviews.back()}};
        break;
      case 4:
        record["event_type"] = random() % 2 ? "excluded" : "included";
        break;
      default:
        record["event_type"] = "sync_probe";
        // A probe belongs to no project, so the id set with the common fields is taken out again.
        record.erase("project_id");
        record["detail"] = {{"label", "probe " + std::to_string(i)}};
    }
    for (OVTestWorld* world : worlds) {
      world->writeJSON(world->eventsRoot + "/" + id + ".json", record);
    }
  }
}

class CacheParity : public ::testing::TestWithParam<bool> {};

TEST_P(CacheParity, EveryCommandPrintsTheSame) {
  OVTestWorld cached, uncached;
  uncached.env["ORVANTA_NO_CACHE"] = "1";
  if (GetParam()) writeGeneratedLog({&cached, &uncached});
  const std::string examples = OVSourceRoot() + "/examples";
  const std::map<std::string, std::optional<std::string>> first = {
      {"ORVANTA_NOW", "2024-05-15T09:00:00.000Z"},
      {"ORVANTA_SNAPSHOT_FIXTURE", examples + "/snapshot.json"},
      {"ORVANTA_NO_OPEN", ""},
      {"ORVANTA_VISIBLE_PROJECT_ID", "Ly8uI2oP6aS4dF1gH9jKzX"},
      {"ORVANTA_NO_NOTIFICATION", ""}};
  // Three days on, with a second snapshot; the copy keeps the other variables.
  auto later = first;
  later["ORVANTA_NOW"] = "2024-05-18T09:00:00.000Z";
  later["ORVANTA_SNAPSHOT_FIXTURE"] = examples + "/snapshot-later.json";
  const std::vector<Step> steps = {
      {{"category", "Ly8uI2oP6aS4dF1gH9jKzX", "financial"}, first},
      {{"interval", "Hc4nT8wLq1Zd6VbX3kRmPs", "30", "A slow hobby"}, first},
      {{"scan"}, first},
      {{"due"}, first},
      {{"start"}, first},
      {{"mark-current"}, first},
      {{"skip"}, first},
      {{"undo"}, first},
      {{"current"}, first},
      {{"export"}, first},
      {{"sync-status"}, first},
      {{"daily-check"}, first},
      {{"exclude", "3kPw9sNfQ2bVx7cHt6mJdA"}, first},
      {{"start", "--refresh"}, later},
      {{"skip"}, later},
      {{"stop"}, later},
      {{"scan"}, later},
      {{"export"}, later},
  };
  for (const Step& step : steps) {
    std::string words;
    for (const std::string& arg : step.args) words += arg + " ";
    SCOPED_TRACE(words);
    for (OVTestWorld* world : {&cached, &uncached}) {
      for (const auto& [name, value] : step.env) world->env[name] = value;
    }
    const OVRunResult a = cached.orvanta(step.args);
    const OVRunResult b = uncached.orvanta(step.args);
    EXPECT_EQ(a.status, b.status);
    // Ids and times of new records differ between the worlds; everything else must not.
    auto masked = [](std::string text) {
      // Reads 36 characters from `at` without a bounds check, so the caller must make sure that
      // they exist.
      auto isUUID = [&](std::size_t at) {
        for (std::size_t i = 0; i < 36; ++i) {
          const char c = text[at + i];
          const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
          if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        }
        return true;
      };
      // The bound is tested afresh because each replacement shortens the text. Written as a sum,
      // it also holds for text under 36 characters, where size() - 36 would wrap around.
      for (std::size_t at = 0; at + 36 <= text.size(); ++at) {
        if (isUUID(at)) text.replace(at, 36, "<id>");
      }
      return text;
    };
    EXPECT_EQ(masked(a.out), masked(b.out));
    EXPECT_TRUE(a.err.empty()) << a.err;
  }
}

INSTANTIATE_TEST_SUITE_P(ExamplesAndGeneratedLog, CacheParity, ::testing::Bool());

}  // namespace
