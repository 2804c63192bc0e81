// Export input that `task` itself would not print today but older versions or a damaged data
// file can: it still gives a sound snapshot.
#include "taskwarrior/task_snapshot.h"

#include <gtest/gtest.h>

namespace {

const OVInstant kNow = *OVDateFromText("2024-06-01T00:00:00.000Z");

TEST(TaskwarriorDate, OnlyTheBasicFormOfARealDateIsRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"20240601T093000Z", "2024-06-01T09:30:00.000Z"},
      {"20240229T235959Z", "2024-02-29T23:59:59.000Z"},
      {"20230229T000000Z", nullptr},  // no such day
      {"20240601T240000Z", nullptr},
      {"2024-06-01T09:30:00Z", nullptr},
      {"20240601T093000", nullptr},
      {"20240601", nullptr},
      {"2024060xT093000Z", nullptr},
      {"", nullptr},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    std::optional<OVInstant> date = OVTaskwarriorDate(text);
    if (expected == nullptr) {
      EXPECT_FALSE(date);
    } else {
      ASSERT_TRUE(date);
      EXPECT_EQ(OVISO(*date), expected);
    }
  }
}

TEST(TaskwarriorSnapshot, OddTasksGiveASoundSnapshot) {
  const Json tasks = Json::parse(R"([
    {"uuid": "a", "status": "pending", "project": "P", "depends": "b, c", "entry": "yesterday",
     "due": 20240601},
    {"uuid": "b", "status": "waiting", "project": "P", "wait": "20240701T000000Z"},
    {"uuid": "c", "status": "completed", "project": "Q"},
    {"uuid": "d", "status": "pending", "project": 7},
    {"uuid": "e", "status": "pending", "project": ""},
    {"uuid": "f", "status": "pending", "project": ".hidden"},
    "not a task", null
  ])");
  const Json snapshot = OVSnapshotFromTaskExport(tasks, kNow);
  const Json expected = Json::parse(R"([
    {"id": ".hidden", "name": ".hidden", "children": [{"status": "open"}],
     "is_someday": false, "is_upcoming": false},
    {"id": "P", "name": "P", "is_someday": false, "is_upcoming": false,
     "children": [{"status": "open", "blocked": true},
                  {"status": "open", "activation_date": "2024-07-01T00:00:00Z"}]}
  ])");
  EXPECT_EQ(snapshot["projects"], expected);
  EXPECT_EQ(OVSnapshotFromTaskExport(Json::object(), kNow)["projects"], Json::array());
}

}  // namespace
