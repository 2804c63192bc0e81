// Export input that `task` itself would not print today but older versions or a damaged data
// file can: it still gives a sound snapshot.
#include "taskwarrior/task_snapshot.h"

#include <gtest/gtest.h>

#include "planning/health.h"

namespace {

// The fixed present for every snapshot below; whether a start lies in the future is judged against
// it.
const OVInstant kNow = *OVDateFromText("2024-06-01T00:00:00.000Z");

TEST(TaskwarriorDate, OnlyTheBasicFormOfARealDateIsRead) {
  // A null second member means the text must be refused. 20240601T240000Z has the right shape but
  // fails on the hour, 2024060xT093000Z has the right length but fails on a digit, and the dashed
  // form fails on its length of 20.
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
      // Stops here on a missing date, since the next line dereferences it.
      ASSERT_TRUE(date);
      EXPECT_EQ(OVISO(*date), expected);
    }
  }
}

TEST(TaskwarriorSnapshot, OddTasksGiveASoundSnapshot) {
  // Task "a" is blocked because "b, c" is split and trimmed, and "b" counts as pending under its
  // older "waiting" status. Its entry is no date and its due is a number, so neither reaches the
  // snapshot. Q has no pending task and no end or modification date, so it is dropped. A project
  // that is a number or empty text names none.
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
  // Projects come out sorted by name, which puts ".hidden" before "P". Its dot stands first, so no
  // area_name is expected. P is not upcoming, because only one of its two pending tasks starts
  // later.
  const Json expected = Json::parse(R"([
    {"id": ".hidden", "name": ".hidden", "children": [{"id": "f", "status": "open"}],
     "is_someday": false, "is_upcoming": false},
    {"id": "P", "name": "P", "is_someday": false, "is_upcoming": false,
     "children": [{"id": "a", "status": "open", "blocked": true},
                  {"id": "b", "status": "open", "activation_date": "2024-07-01T00:00:00Z",
                   "waiting": true}]}
  ])");
  EXPECT_EQ(snapshot["projects"], expected);
  // An export that is not a list counts as an empty one.
  EXPECT_EQ(OVSnapshotFromTaskExport(Json::object(), kNow)["projects"], Json::array());
}

// Each to-do's own dates, and the project's start when nothing can begin before a later one.
TEST(TaskwarriorSnapshot, ToDoDatesAndTheProjectsLaterStart) {
  // Each case gives only the task members that matter to it; the loop below adds the rest. The
  // children and health texts are JSON, parsed before comparing, so member order and spacing in
  // them do not matter.
  struct Case {
    const char* name;
    const char* tasks;
    const char* children;
    const char* projectStart;  // nullptr: none
    const char* health;
  };
  // A to-do's start is the later of wait and scheduled, and it is waiting only if that start
  // equals its wait and is still ahead. In the second case the 20 June schedule beats the 10 June
  // wait, so "waiting" is absent. In the first, both tasks start after 1 June, and the project
  // takes the earlier start, 15 June.
  const Case cases[] = {
      {"every task waits or is scheduled: the earliest start is the project's",
       R"([{"wait": "20240701T000000Z"}, {"scheduled": "20240615T000000Z"}])",
       R"([{"status": "open", "activation_date": "2024-07-01T00:00:00Z", "waiting": true},
           {"status": "open", "activation_date": "2024-06-15T00:00:00Z"}])",
       "2024-06-15T00:00:00Z", R"(["Future-start project"])"},
      {"a scheduled start after the wait is no wait",
       R"([{"wait": "20240610T000000Z", "scheduled": "20240620T000000Z"}])",
       R"([{"status": "open", "activation_date": "2024-06-20T00:00:00Z"}])", "2024-06-20T00:00:00Z",
       R"(["Future-start project"])"},
      {"one task can be done now: no project start",
       R"([{"wait": "20240701T000000Z"}, {"due": "20240901T000000Z"}])",
       R"([{"status": "open", "activation_date": "2024-07-01T00:00:00Z", "waiting": true},
           {"status": "open", "due_date": "2024-09-01T00:00:00Z"}])",
       nullptr, "[]"},
      {"a passed due date is an overdue to-do; a passed start is no wait",
       R"([{"due": "20240520T000000Z", "wait": "20240501T000000Z"}])",
       R"([{"status": "open", "activation_date": "2024-05-01T00:00:00Z",
            "due_date": "2024-05-20T00:00:00Z"}])",
       nullptr, R"(["Overdue to-dos"])"},
      {"an overdue to-do that waits is both",
       R"([{"due": "20240520T000000Z", "wait": "20240701T000000Z"}])",
       R"([{"status": "open", "activation_date": "2024-07-01T00:00:00Z", "waiting": true,
            "due_date": "2024-05-20T00:00:00Z"}])",
       "2024-07-01T00:00:00Z",
       R"(["Deadline within 14 days but no active next step", "Future-start project",
           "Overdue to-dos"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json tasks = Json::parse(c.tasks);
    // Status and project are required for a task to become an open child. No uuid or description
    // is added, which is why the expected children have neither id nor title.
    for (Json& task : tasks) {
      task.update({{"status", "pending"}, {"project", "P"}, {"modified", "20240530T000000Z"}});
    }
    // All tasks share project P, so the list holds one entry. It is copied because the snapshot it
    // comes from is a temporary.
    const Json project = OVSnapshotFromTaskExport(tasks, kNow)["projects"][0];
    EXPECT_EQ(project["children"], Json::parse(c.children));
    // A missing start reads as JSON null, the same value a null projectStart turns into, so one
    // comparison also proves the member's absence.
    EXPECT_EQ(project.value("activation_date", Json()),
              c.projectStart != nullptr ? Json(c.projectStart) : Json());
    EXPECT_EQ(OVHealthSignals(project, kNow, "Taskwarrior"), Json::parse(c.health));
  }
}

}  // namespace

// What a reviewer acts on travels with each to-do: its UUID and number, priority, tags,
// annotation count and urgency; a completed one keeps when it was completed. A number of 0
// (Taskwarrior's for a task that has ended) is no number.
TEST(TaskwarriorSnapshot, ATodoCarriesWhatAReviewerActsOn) {
  // The second task's urgency is text, not a number, so it is left out, and its id of 0 yields no
  // number. Its completion date comes from "end"; "modified" would be used only if that were
  // missing.
  const Json tasks = Json::parse(R"([
    {"uuid": "u1", "id": 12, "status": "pending", "project": "P", "description": "Paint",
     "priority": "H", "tags": ["errand", "home"], "urgency": 9.5,
     "annotations": [{"entry": "20240501T000000Z", "description": "a"},
                     {"entry": "20240502T000000Z", "description": "b"}]},
    {"uuid": "u2", "id": 0, "status": "completed", "project": "P", "description": "Sand",
     "end": "20240530T100000Z", "urgency": "high"}
  ])");
  // Children keep the order of the export, so the comparison also fixes that order.
  const Json children = OVSnapshotFromTaskExport(tasks, kNow)["projects"][0]["children"];
  EXPECT_EQ(children, Json::parse(R"([
    {"id": "u1", "number": 12, "status": "open", "title": "Paint", "priority": "H",
     "tags": ["errand", "home"], "annotation_count": 2, "urgency": 9.5},
    {"id": "u2", "status": "completed", "title": "Sand",
     "completion_date": "2024-05-30T10:00:00Z"}
  ])"));
}
