// Taskwarrior as the project source, against the real `task`: each test has its own taskrc and
// data folder, and its tasks go in through `task import`.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include "session/walk.h"
#include "store/store.h"
#include "tests/support/expect_json.h"
#include "tests/support/world.h"

namespace fs = std::filesystem;

namespace {

// Drives the Orvanta executable together with the real `task` program and checks both sides: the
// JSON Orvanta prints and the configuration, tasks and reports Taskwarrior has afterwards.
// TaskWorld prepares the folders and environment, imports tasks and reads the active context back.
// The tests then cover how tasks map to projects, the health signals, the walk through the review
// queue, unusual project names and broken setups. During a walk Orvanta shows a project by
// activating a context named "orvanta", and the tests follow how the user's own context is set
// aside and given back. The fixed time below is what dates such as waits and due dates are
// measured against.
const char* kNow = "2024-06-01T00:00:00.000Z";

// A world whose Orvanta reads Taskwarrior, with a fresh taskrc and data folder of its own.
struct TaskWorld {
  // Must stay the first member: the two paths below are built from world.root, and members are
  // initialized in the order they are declared.
  OVTestWorld world;
  std::string taskrc = world.root + "/taskrc";
  std::string taskdata = world.root + "/task";

  // The taskrc and the data folder must exist before the first command, because Orvanta refuses to
  // work without them, as BrokenSetupsFailClearly shows. The source set here replaces the world's
  // default of Things.
  TaskWorld() {
    world.writeFile(taskrc, "");
    fs::create_directories(taskdata);
    world.env["TASKRC"] = taskrc;
    world.env["TASKDATA"] = taskdata;
    world.env["ORVANTA_SOURCE"] = "taskwarrior";
    world.env["ORVANTA_NOW"] = kNow;
  }

  // The overrides go before the caller's words and hold for this one run; they are not saved in
  // the taskrc. They suppress prompts and extra output, keep Taskwarrior from generating instances
  // of recurring tasks, and keep hooks from running.
  OVRunResult task(std::vector<std::string> args) const {
    args.insert(args.begin(), {"task", "rc.confirmation=off", "rc.verbose=nothing",
                               "rc.recurrence=off", "rc.hooks=off"});
    return world.run(args);
  }
  // The assertion leaves only this helper. A failed import marks the test as failed, but the test
  // body goes on.
  void import(const Json& tasks) const {
    world.writeJSON(world.root + "/import.json", tasks);
    OVRunResult run = task({"import", world.root + "/import.json"});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  // Removes the one newline that `task` prints after the value. An unset name and an empty value
  // both come back as "", which the checks for removed settings rely on.
  std::string get(const std::string& name) const {
    std::string out = task({"_get", "rc." + name}).out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The uuids a plain report lists: what a user's `task` shows under the active context.
  std::vector<std::string> listed() const {
    // The report exists only through these overrides, so nothing is added to the taskrc. Sorting
    // by uuid makes the order follow the task numbers given to uuid().
    OVRunResult run =
        task({"rc.report.ovt.columns=uuid", "rc.report.ovt.labels=u", "rc.report.ovt.sort=uuid+",
              "rc.report.ovt.filter=status:pending", "ovt"});
    std::vector<std::string> ids;
    std::istringstream lines(run.out);
    for (std::string line; lines >> line;) {
      // A uuid has 32 hex digits and 4 hyphens, 36 characters in total, so a column label such as
      // "u" is dropped.
      if (line.size() == 36) ids.push_back(line);
    }
    return ids;
  }
  // Joins the active context's name and the read filter of Orvanta's context. "home | " means that
  // home is active and Orvanta's filter is gone; " | " means that neither is set.
  std::string shownContext() const { return get("context") + " | " + get("context.orvanta.read"); }
};

std::string uuid(int n) {
  // The fixed part takes 24 characters and the padded number 12, so with the terminating zero 37
  // of the 40 bytes are used. uuid(3) ends in 000000000003.
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012d", n);
  return text;
}

// Entries in `extra` win over the defaults, so a row can turn the task into a completed or
// recurring one. An empty project name leaves the key out. The default dates lie 152 days before
// kNow, long enough to trigger the signal for untouched projects, so tests about other signals set
// a newer "modified".
Json pending(int n, const std::string& project, Json extra = Json::object()) {
  Json task = {{"uuid", uuid(n)},
               {"description", "t" + std::to_string(n)},
               {"status", "pending"},
               {"entry", "20240101T000000Z"},
               {"modified", "20240101T000000Z"}};
  if (!project.empty()) task["project"] = project;
  task.update(extra);
  return task;
}

// The to-dos without what a reviewer acts on (ids, numbers, urgency, tags, completion times),
// which the snapshot unit tests check: these cases are about projects, dates and blocking.
Json sortedChildren(Json projects) {
  for (Json& project : projects) {
    for (Json& child : project["children"]) {
      for (const char* key : {"id", "number", "urgency", "completion_date", "tags"}) {
        child.erase(key);
      }
    }
    std::sort(
        project["children"].begin(), project["children"].end(),
        [](const Json& a, const Json& b) { return a.value("title", "") < b.value("title", ""); });
  }
  return projects;
}

struct SnapshotCase {
  const char* name;
  Json tasks;
  Json projects;
  // Makes GoogleTest print the row's short name instead of the two JSON trees.
  friend void PrintTo(const SnapshotCase& row, std::ostream* out) { *out << row.name; }
};

// In the later rows, a project that ended 7 days before kNow is kept, while one that ended 61 days
// before and one with only a recurring template are left out. A project's tags are those its open
// tasks share: "Waiting" is on both tasks of "Later", "x" on one. The someday tag is matched
// without regard to case and must be on both tasks to count, so "Now", with it on one of two, is
// not someday. "Later" is upcoming because both its tasks start after kNow, and it takes the
// earlier of their start dates.
class TaskwarriorSnapshot : public ::testing::TestWithParam<SnapshotCase> {};

// Imports the row's tasks, scans, and compares the snapshot file on disk rather than the printed
// response.
TEST_P(TaskwarriorSnapshot, ExportBecomesTheSnapshot) {
  TaskWorld tw;
  tw.import(GetParam().tasks);
  OVRunResult run = tw.world.orvanta({"scan"});
  ASSERT_TRUE(OVPrintedOneObject(run));
  ASSERT_EQ(run.status, 0) << run.out;
  Json snapshot = Json::parse(tw.world.readFile(tw.world.localRoot + "/snapshot.json"));
  EXPECT_EQ(snapshot["scanned_at"], kNow);
  EXPECT_EQ(sortedChildren(snapshot["projects"]), sortedChildren(GetParam().projects));
  // Reading changed nothing in Taskwarrior.
  OVRunResult again = tw.task({"rc.json.array=on", "export"});
  // An instance generated from the recurring template would raise this count. The array setting
  // makes the export one JSON value that can be parsed in one go.
  EXPECT_EQ(Json::parse(again.out).size(), GetParam().tasks.size());
}

// In the first row, t2 is blocked because it depends on pending task 3, even though that is in
// another project. t6 depends on a completed task and t5 is itself completed, so neither is
// blocked. Home's creation date is the earliest entry, from completed t5, and its modification
// date is the latest change, from t2. t1 has both a wait and a scheduled date and gets the later
// one, the wait, as its activation date. Task 4 has no project and appears nowhere. A dot in the
// name gives the area: "Home.Garden" belongs to "Home".
INSTANTIATE_TEST_SUITE_P(
    Mapping, TaskwarriorSnapshot,
    ::testing::Values(
        SnapshotCase{"ProjectsDatesAndBlocking",
                     Json::array({
                         pending(1, "Home",
                                 {{"wait", "20240701T000000Z"},
                                  {"scheduled", "20240615T000000Z"},
                                  {"modified", "20240110T000000Z"}}),
                         pending(2, "Home",
                                 {{"due", "20240620T000000Z"},
                                  {"depends", {uuid(3)}},
                                  {"modified", "20240301T120000Z"}}),
                         pending(3, "Home.Garden", {{"entry", "20240301T000000Z"}}),
                         pending(4, ""),
                         pending(5, "Home",
                                 {{"status", "completed"},
                                  {"end", "20240201T000000Z"},
                                  {"entry", "20231201T000000Z"},
                                  {"depends", {uuid(1)}}}),
                         pending(6, "Home", {{"depends", {uuid(5)}}}),
                     }),
                     Json::array({
                         {{"id", "Home"},
                          {"name", "Home"},
                          {"children",
                           {{{"status", "open"},
                             {"title", "t1"},
                             {"activation_date", "2024-07-01T00:00:00Z"},
                             {"waiting", true}},
                            {{"status", "open"},
                             {"title", "t2"},
                             {"blocked", true},
                             {"due_date", "2024-06-20T00:00:00Z"}},
                            {{"status", "completed"}, {"title", "t5"}},
                            {{"status", "open"}, {"title", "t6"}}}},
                          {"creation_date", "2023-12-01T00:00:00Z"},
                          {"modification_date", "2024-03-01T12:00:00Z"},
                          {"due_date", "2024-06-20T00:00:00Z"},
                          {"is_someday", false},
                          {"is_upcoming", false}},
                         {{"id", "Home.Garden"},
                          {"name", "Home.Garden"},
                          {"area_name", "Home"},
                          {"children", {{{"status", "open"}, {"title", "t3"}}}},
                          {"creation_date", "2024-03-01T00:00:00Z"},
                          {"modification_date", "2024-01-01T00:00:00Z"},
                          {"is_someday", false},
                          {"is_upcoming", false}},
                     })},
        SnapshotCase{
            "EndedProjectsAndTemplates",
            Json::array({
                pending(1, "Done recently", {{"status", "completed"}, {"end", "20240525T000000Z"}}),
                pending(2, "Done long ago", {{"status", "deleted"}, {"end", "20240401T000000Z"}}),
                pending(3, "Repeats",
                        {{"status", "recurring"},
                         {"recur", "weekly"},
                         {"due", "20240603T000000Z"},
                         {"mask", "-"}}),
            }),
            Json::array({
                {{"id", "Done recently"},
                 {"name", "Done recently"},
                 {"children", {{{"status", "completed"}, {"title", "t1"}}}},
                 {"creation_date", "2024-01-01T00:00:00Z"},
                 {"modification_date", "2024-01-01T00:00:00Z"},
                 {"is_someday", false},
                 {"is_upcoming", false}},
            })},
        SnapshotCase{
            "TagsSomedayAndUpcoming",
            Json::array({
                pending(1, "Later",
                        {{"tags", {"Waiting", "someday", "x"}}, {"wait", "20240701T000000Z"}}),
                pending(2, "Later",
                        {{"tags", {"SomeDay", "Waiting"}}, {"scheduled", "20240801T000000Z"}}),
                pending(3, "Now", {{"tags", {"someday"}}}),
                pending(4, "Now", {{"tags", {"other"}}}),
            }),
            Json::array({
                {{"id", "Later"},
                 {"name", "Later"},
                 {"children",
                  {{{"status", "open"},
                    {"title", "t1"},
                    {"activation_date", "2024-07-01T00:00:00Z"},
                    {"waiting", true}},
                   {{"status", "open"},
                    {"title", "t2"},
                    {"activation_date", "2024-08-01T00:00:00Z"}}}},
                 {"creation_date", "2024-01-01T00:00:00Z"},
                 {"modification_date", "2024-01-01T00:00:00Z"},
                 {"activation_date", "2024-07-01T00:00:00Z"},
                 {"tag_names", "Waiting"},
                 {"is_someday", true},
                 {"is_upcoming", true}},
                {{"id", "Now"},
                 {"name", "Now"},
                 {"children",
                  {{{"status", "open"}, {"title", "t3"}}, {{"status", "open"}, {"title", "t4"}}}},
                 {"creation_date", "2024-01-01T00:00:00Z"},
                 {"modification_date", "2024-01-01T00:00:00Z"},
                 {"is_someday", false},
                 {"is_upcoming", false}},
            })}),
    [](const ::testing::TestParamInfo<SnapshotCase>& tested) {
      // GoogleTest builds the test's name from this, so row names may hold only letters and
      // digits, without spaces.
      return std::string(tested.param.name);
    });

// The health of a project whose only open to-do waits on another project's task.
TEST(TaskwarriorHealth, BlockedOpenToDoIsNoActiveStep) {
  TaskWorld tw;
  // Changed two days before kNow, so the signal for untouched projects stays out of the expected
  // list.
  tw.import({pending(1, "Blocked", {{"depends", {uuid(2)}}, {"modified", "20240530T000000Z"}}),
             pending(2, "Other")});
  OVRunResult run = tw.world.orvanta({"due"});
  ASSERT_EQ(run.status, 0) << run.out;
  Json health;
  // "Other" may be in the queue too, so the project is looked up by id. If "Blocked" is not
  // listed, health stays null and the comparison fails.
  for (const Json& item : run.json["due_projects"]) {
    if (item["id"] == "Blocked") health = item["health"];
  }
  EXPECT_EQ(health, Json::array({"No currently active next step"}));
}

// Projects whose tasks start later, are overdue or went untouched, as the due queue reports
// them.
TEST(TaskwarriorHealth, SignalsFitTaskwarriorsDates) {
  struct Case {
    const char* name;
    Json tasks;
    Json health;
  };
  // Each row is built to raise exactly one signal. The 30 May changes keep the first two clear of
  // the 90-day rule, while the last row uses the default date, 152 days back. One overdue task is
  // enough, but the future start needs both tasks to begin after 1 June.
  const Case cases[] = {
      {"every task waits or is scheduled",
       Json::array(
           {pending(1, "P", {{"wait", "20240701T000000Z"}, {"modified", "20240530T000000Z"}}),
            pending(2, "P",
                    {{"scheduled", "20240610T000000Z"}, {"modified", "20240530T000000Z"}})}),
       Json::array({"Future-start project"})},
      {"a task past its due date",
       Json::array(
           {pending(1, "P", {{"due", "20240520T000000Z"}, {"modified", "20240530T000000Z"}}),
            pending(2, "P", {{"modified", "20240530T000000Z"}})}),
       Json::array({"Overdue to-dos"})},
      {"untouched for months", Json::array({pending(1, "P")}),
       Json::array({"Unchanged in Taskwarrior for at least 90 days"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskWorld tw;
    tw.import(c.tasks);
    OVRunResult run = tw.world.orvanta({"due"});
    ASSERT_EQ(run.status, 0) << run.out;
    // Must hold before the first entry is read below.
    ASSERT_EQ(run.json["due_project_count"], 1) << run.out;
    EXPECT_EQ(run.json["due_projects"][0]["health"], c.health);
  }
}

// The review's context filters what `task` lists and nothing else: a task added during the
// review is filed as it would be without Orvanta, with or without a write filter of the
// user's own.
TEST(TaskwarriorWalk, TasksAddedDuringTheReviewLandWhereTheyWouldWithoutIt) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> userContext;  // `task` commands run before the walk
    Json added;                                         // the added task's project, or null
  };
  // `context define` gives the context a write filter as well, so an added task is filed under
  // Work. Setting only context.mine.read leaves new tasks without a project, the same as having no
  // context.
  const Case cases[] = {
      {"no context of the user's", {}, nullptr},
      {"a context with a write filter",
       {{"context", "define", "work", "project:Work"}, {"context", "work"}},
       "Work"},
      {"a read-only context",
       {{"config", "context.mine.read", "project:Home"}, {"context", "mine"}},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskWorld tw;
    tw.import({pending(1, "A"), pending(2, "Work")});
    for (const auto& command : c.userContext) ASSERT_EQ(tw.task(command).status, 0);
    // Taken before the walk starts, because start makes Orvanta's context the active one. It is
    // empty in the first row.
    const std::string context = tw.get("context");

    OVRunResult start = tw.world.orvanta({"start"});
    ASSERT_EQ(start.status, 0) << start.out;
    const std::string shown = start.json["current"]["id"];
    EXPECT_EQ(tw.get("context"), "orvanta");
    EXPECT_EQ(tw.listed().size(), 1u);  // only the shown project's task
    ASSERT_EQ(tw.task({"add", "Call the bank"}).status, 0);
    // With the context switched off for this run, the added task is found even though it lies
    // outside the project being shown.
    Json all = Json::parse(tw.task({"rc.context=none", "rc.json.array=on", "export"}).out);
    Json added;
    for (const Json& task : all) {
      // A task without a project yields null, which matches the nullptr in the rows.
      if (task["description"] == "Call the bank") added = task.value("project", Json());
    }
    EXPECT_EQ(added, c.added) << "shown: " << shown;

    EXPECT_EQ(tw.world.orvanta({"stop"}).status, 0);
    EXPECT_EQ(tw.get("context"), context);
    // Joined so that one check covers both filters: a leftover in either one makes the result
    // non-empty.
    EXPECT_EQ(tw.get("context.orvanta.read") + tw.get("context.orvanta.write"), "");
  }
}

// A project whose name no context filter can carry, after one that was shown: Taskwarrior
// stops showing the previous project, and the command line's check refuses with the way on.
TEST(TaskwarriorWalk, AnUnshowableProjectTakesTheReviewContextAway) {
  TaskWorld tw;
  // The second name holds both kinds of quote and a " #". The first has a space but can be quoted,
  // so the walk begins with a project that can be shown.
  tw.import({pending(1, "A first"), pending(2, "Z both ' and \" #")});
  ASSERT_EQ(tw.task({"context", "define", "home", "project:A"}).status, 0);
  ASSERT_EQ(tw.task({"context", "home"}).status, 0);
  ASSERT_EQ(tw.world.orvanta({"start"}).json["current"]["id"], "A first");
  EXPECT_EQ(tw.shownContext(), "orvanta | project.is:'A first'");

  OVRunResult marked = tw.world.orvanta({"mark-current"});
  ASSERT_EQ(marked.status, 0) << marked.out;
  EXPECT_EQ(marked.json["current"]["id"], "Z both ' and \" #");
  // The review has moved on to the second project, but the user's own context is active again and
  // Orvanta's filter is gone. Otherwise `task` would go on listing "A first" while another project
  // is up for review.
  EXPECT_EQ(tw.shownContext(), "home | ");

  OVRunResult refused = tw.world.orvanta({"mark-current"});
  EXPECT_EQ(refused.status, 1);
  // The check needs Taskwarrior to show the project being marked, which can't happen for this
  // name, so the message has to point to the option that skips the check.
  EXPECT_NE(refused.json.value("error", "").find("mark-current --no-verify"), std::string::npos)
      << refused.out;
  EXPECT_EQ(tw.world.orvanta({"open-current"}).status, 1);
  EXPECT_EQ(tw.shownContext(), "home | ");
  // Without the check the project is marked, and the user's context stays untouched.
  OVRunResult forced = tw.world.orvanta({"mark-current", "--no-verify"});
  EXPECT_EQ(forced.json["reviewed_project_id"], "Z both ' and \" #") << forced.out;
  EXPECT_EQ(tw.shownContext(), "home | ");
}

// With ORVANTA_SOURCE unset or empty, Linux reviews Taskwarrior; choosing Things here says how
// to choose again.
TEST(TaskwarriorDefault, UnsetOrEmptyMeansTaskwarriorAndThingsSaysWhatToDo) {
  // nullopt takes the variable out of the environment, while "" leaves it set but empty. Both
  // replace the "taskwarrior" that TaskWorld sets.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    TaskWorld tw;
    tw.import({pending(1, "A")});
    tw.world.env["ORVANTA_SOURCE"] = value;
    OVRunResult start = tw.world.orvanta({"start"});
    ASSERT_EQ(start.status, 0) << start.out;
    EXPECT_EQ(tw.shownContext(), "orvanta | project.is:'A'");
    EXPECT_EQ(tw.world.orvanta({"stop"}).status, 0);
  }
  TaskWorld tw;
  tw.world.env["ORVANTA_SOURCE"] = "things";
  OVRunResult scan = tw.world.orvanta({"scan"});
  EXPECT_EQ(scan.status, 1);
  EXPECT_EQ(scan.json["error"],
            "Things automation is not available on this computer. ORVANTA_SOURCE chooses "
            "\"things\", which cannot run here: use \"taskwarrior\" or \"things\" (unset or "
            "empty is \"taskwarrior\" on Linux and \"things\" on macOS).");
}

// The whole walk from the command line, with the user's own context active before it.
TEST(TaskwarriorWalk, ShowsEachProjectThroughTheContextAndRestoresTheUsersOne) {
  TaskWorld tw;
  tw.import({pending(1, "A"), pending(2, "B"), pending(3, "A.sub")});
  // The user's context would hide project A, yet the walk starts with A: the filter must not
  // narrow what Orvanta reads.
  ASSERT_EQ(tw.task({"context", "define", "home", "project:B"}).status, 0);
  ASSERT_EQ(tw.task({"context", "home"}).status, 0);

  OVRunResult start = tw.world.orvanta({"start"});
  ASSERT_EQ(start.status, 0) << start.out;
  ASSERT_EQ(start.json["current"]["id"], "A");
  EXPECT_EQ(tw.shownContext(), "orvanta | project.is:'A'");
  // project.is matches the exact name, whereas a plain project: filter would take in A.sub as
  // well.
  EXPECT_EQ(tw.listed(), std::vector<std::string>{uuid(1)});  // not A.sub's task
  EXPECT_EQ(tw.world.orvanta({"current"}).json["current"]["id"], "A");

  OVRunResult marked = tw.world.orvanta({"mark-current"});
  ASSERT_EQ(marked.status, 0) << marked.out;
  EXPECT_EQ(marked.json["reviewed_project_id"], "A");
  EXPECT_EQ(tw.shownContext(), "orvanta | project.is:'A.sub'");

  // Undo takes the review back to A, and the context has to follow it.
  EXPECT_EQ(tw.world.orvanta({"undo"}).status, 0);
  EXPECT_EQ(tw.shownContext(), "orvanta | project.is:'A'");

  OVRunResult skipped = tw.world.orvanta({"skip"});
  EXPECT_EQ(skipped.json["skipped_project_id"], "A");
  // Read from the response because the steps below work with whichever project comes next.
  const std::string next = skipped.json["current"]["id"];
  EXPECT_EQ(tw.shownContext(), "orvanta | project.is:'" + next + "'");

  // After the user switched context, Taskwarrior shows no review project: nothing is marked.
  ASSERT_EQ(tw.task({"context", "home"}).status, 0);
  EXPECT_TRUE(OVFailedWith(
      tw.world.orvanta({"mark-current"}),
      "Taskwarrior is not showing a project. Open the queued review project and try again."));
  // Switching away left the definition of Orvanta's context in place, so activating it again is
  // enough for the check to see the project.
  ASSERT_EQ(tw.task({"context", "orvanta"}).status, 0);
  EXPECT_EQ(tw.world.orvanta({"mark-current"}).json["reviewed_project_id"], next);

  OVRunResult stop = tw.world.orvanta({"stop"});
  ASSERT_EQ(stop.status, 0) << stop.out;
  EXPECT_EQ(tw.shownContext(), "home | ");
  EXPECT_EQ(tw.get("context.home.read"), "project:B");
  // The record of the context must go together with the walk, or a later one could restore an
  // outdated choice.
  EXPECT_FALSE(fs::exists(tw.world.localRoot + "/taskwarrior-context.json"));
}

TEST(TaskwarriorWalk, CompletingTheQueueRestoresNoContextAndNoOpenTouchesNothing) {
  TaskWorld tw;
  tw.import({pending(1, "Only")});
  EXPECT_EQ(tw.world.orvanta({"start"}).status, 0);
  EXPECT_EQ(tw.shownContext(), "orvanta | project.is:'Only'");
  // Marking the only project empties the queue, which ends the walk and cleans up without a stop.
  // The user had no context, so none is active afterwards.
  EXPECT_EQ(tw.world.orvanta({"mark-current"}).json["active"], false);
  EXPECT_EQ(tw.shownContext(), " | ");

  const std::string before = tw.world.readFile(tw.taskrc);
  // Being set is enough, even to an empty value. Start and stop must then leave the taskrc the
  // same byte for byte.
  tw.world.env["ORVANTA_NO_OPEN"] = "";
  EXPECT_EQ(tw.world.orvanta({"start", "--refresh"}).status, 0);
  EXPECT_EQ(tw.world.orvanta({"stop"}).status, 0);
  EXPECT_EQ(tw.world.readFile(tw.taskrc), before);
}

// Every way a walk ends gives the user's context back and leaves nothing of Orvanta's behind.
TEST(TaskwarriorWalk, EveryEndOfTheWalkGivesTheUsersContextBack) {
  struct Case {
    const char* name;
    std::vector<const char*> commands;
  };
  // With one project queued, it takes two skips to empty the queue but only one mark. In the last
  // row the walk ends, is revived by undo and ends again, so the user's context has to come
  // through both endings.
  const Case cases[] = {
      {"marking the last project", {"mark-current"}},
      {"a skip that empties the queue", {"skip", "skip"}},
      {"stopping", {"stop"}},
      {"undo, then marking again", {"mark-current", "undo", "mark-current"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskWorld tw;
    tw.import({pending(1, "Only")});
    ASSERT_EQ(tw.task({"context", "define", "home", "project:B"}).status, 0);
    ASSERT_EQ(tw.task({"context", "home"}).status, 0);
    ASSERT_EQ(tw.world.orvanta({"start"}).status, 0);
    EXPECT_EQ(tw.shownContext(), "orvanta | project.is:'Only'");
    for (const char* command : c.commands) {
      OVRunResult run = tw.world.orvanta({command});
      ASSERT_TRUE(OVPrintedOneObject(run));
      // A failing step stops the row at once, so the final checks describe the state after the
      // whole sequence.
      ASSERT_EQ(run.status, 0) << command << ": " << run.out;
    }
    EXPECT_EQ(tw.shownContext(), "home | ");
    EXPECT_EQ(tw.get("context.home.read"), "project:B");
    EXPECT_FALSE(fs::exists(tw.world.localRoot + "/taskwarrior-context.json"));
  }
}

// A context the user made active during the walk is their choice: stop keeps it.
TEST(TaskwarriorWalk, ContextChosenDuringTheWalkSurvivesStop) {
  TaskWorld tw;
  tw.import({pending(1, "A"), pending(2, "B")});
  ASSERT_EQ(tw.task({"context", "define", "home", "project:B"}).status, 0);
  ASSERT_EQ(tw.task({"context", "define", "work", "project:A"}).status, 0);
  ASSERT_EQ(tw.task({"context", "home"}).status, 0);
  ASSERT_EQ(tw.world.orvanta({"start"}).status, 0);
  // Home was active when the walk began and is what stop would normally bring back; work is chosen
  // while the walk is running.
  ASSERT_EQ(tw.task({"context", "work"}).status, 0);
  OVRunResult stop = tw.world.orvanta({"stop"});
  ASSERT_TRUE(OVPrintedOneObject(stop));
  // Stop still removes Orvanta's context even though it is no longer the active one; only the
  // restoring of home is left out.
  EXPECT_EQ(tw.shownContext(), "work | ");
  EXPECT_FALSE(fs::exists(tw.world.localRoot + "/taskwarrior-context.json"));
}

// Puts a `task` first on PATH (in the world's folder `name`) that runs the shell text `before`
// and then hands the whole run to the real one.
void putTaskFirstOnPath(TaskWorld& tw, const std::string& name, const std::string& before) {
  const std::string bin = tw.world.root + "/" + name;
  fs::create_directories(bin);
  tw.world.writeFile(bin + "/task", "#!/bin/sh\n" + before + "PATH='" +
                                        std::string(std::getenv("PATH")) + "' exec task \"$@\"\n");
  fs::permissions(bin + "/task", fs::perms::owner_all);
  tw.world.env["PATH"] = bin + ":" + std::getenv("PATH");
}

// Puts a `task` first on PATH (in the world's folder `name`) that runs `onWord` for an argument
// equal to `word` and otherwise hands the whole run to the real one.
void wrapTask(TaskWorld& tw, const std::string& name, const std::string& word,
              const std::string& onWord) {
  putTaskFirstOnPath(
      tw, name,
      "for arg in \"$@\"; do\n  if [ \"$arg\" = " + word + " ]; then " + onWord + "; fi\ndone\n");
}

// A `task` that answers `context delete` with a failure and passes everything else on.
void refuseContextDelete(TaskWorld& tw) {
  wrapTask(tw, "refusing-bin", "delete", "echo 'deleting is refused' >&2; exit 1");
}

// A failed delete of Orvanta's context is reported, and the next walk still records the
// context the user has then.
TEST(TaskwarriorWalk, FailedContextDeleteIsReportedAndTheNextWalkRecordsAfresh) {
  TaskWorld tw;
  tw.import({pending(1, "A")});
  ASSERT_EQ(tw.task({"context", "define", "home", "project:B"}).status, 0);
  ASSERT_EQ(tw.task({"context", "define", "work", "project:A"}).status, 0);
  ASSERT_EQ(tw.task({"context", "home"}).status, 0);
  ASSERT_EQ(tw.world.orvanta({"start"}).status, 0);

  refuseContextDelete(tw);
  OVRunResult stop = tw.world.orvanta({"stop"});
  // The walk itself ended properly, so the failed clean-up is only a warning on the error stream
  // and the status stays 0.
  EXPECT_EQ(stop.status, 0) << stop.out;
  EXPECT_EQ(stop.err,
            "Orvanta could not delete its Taskwarrior context \"orvanta\": Taskwarrior query "
            "failed: deleting is refused\n");
  // The user's context is back although the delete failed; what remains is an inactive definition.
  EXPECT_EQ(tw.get("context"), "home");
  EXPECT_EQ(tw.get("context.orvanta.read"), "project.is:'A'");

  // Removing the entry takes the wrapper out of use, so the commands from here on reach the real
  // `task`.
  tw.world.env.erase("PATH");
  ASSERT_EQ(tw.task({"context", "work"}).status, 0);
  // The leftover definition must be recognized as Orvanta's own and reused, unlike one the user
  // made by hand.
  OVRunResult start = tw.world.orvanta({"start", "--refresh"});
  ASSERT_EQ(start.status, 0) << start.out;
  EXPECT_EQ(tw.shownContext(), "orvanta | project.is:'A'");
  ASSERT_EQ(tw.world.orvanta({"stop"}).status, 0);
  // Work was active when the second walk began. Getting home back would mean that the record of
  // the first walk was still in use.
  EXPECT_EQ(tw.shownContext(), "work | ");
  EXPECT_FALSE(fs::exists(tw.world.localRoot + "/taskwarrior-context.json"));
}

// A context named "orvanta" that the user defined is theirs: it is neither used nor changed.
TEST(TaskwarriorWalk, HandMadeOrvantaContextIsLeftAlone) {
  TaskWorld tw;
  tw.import({pending(1, "A")});
  ASSERT_EQ(tw.task({"context", "define", "orvanta", "project:A"}).status, 0);
  // Taken after the user's definition is in place, so the final comparison covers that definition
  // too.
  const std::string before = tw.world.readFile(tw.taskrc);
  // Reported when the walk starts, on one line of its own; the printed response keeps its shape.
  OVRunResult start = tw.world.orvanta({"start"});
  EXPECT_EQ(start.status, 0);
  EXPECT_EQ(start.json["current"]["id"], "A");
  // Counting newlines makes sure the warning is one line and is not printed twice.
  EXPECT_EQ(std::count(start.err.begin(), start.err.end(), '\n'), 1) << start.err;
  EXPECT_NE(start.err.find("already has a context named \"orvanta\""), std::string::npos)
      << start.err;
  // Start can go on without showing the project and only warns, but showing it is what
  // open-current was asked to do, so here the same problem is a failure.
  OVRunResult open = tw.world.orvanta({"open-current"});
  EXPECT_EQ(open.status, 1);
  EXPECT_NE(open.json.value("error", "").find("already has a context named \"orvanta\""),
            std::string::npos)
      << open.out;
  EXPECT_EQ(tw.world.readFile(tw.taskrc), before);
}

// The runs of `task` that `wrapTask`-style logging recorded, one argument list per run without
// the rc overrides; the log is emptied.
std::vector<std::vector<std::string>> takeTaskRuns(TaskWorld& tw, const std::string& log) {
  std::vector<std::vector<std::string>> runs;
  std::istringstream lines(tw.world.readFile(log));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> run;
    for (std::string word; words >> word;) {
      if (word.rfind("rc.", 0) != 0) run.push_back(word);
    }
    runs.push_back(run);
  }
  tw.world.writeFile(log, "");
  return runs;
}

// A step of the walk runs `task` at most three times (check what is shown, show the next
// project, read its to-dos) and writes the taskrc once: the review context stays defined and
// active, and only its filter changes.
TEST(TaskwarriorWalk, EachStepRunsTaskAtMostThreeTimesAndWritesTheTaskrcOnce) {
  constexpr std::size_t kMaxRunsPerStep = 3;
  TaskWorld tw;
  tw.import({pending(1, "A"), pending(2, "B"), pending(3, "C"), pending(4, "D")});
  ASSERT_EQ(tw.task({"context", "define", "home", "project:B"}).status, 0);
  ASSERT_EQ(tw.task({"context", "home"}).status, 0);
  const std::string log = tw.world.root + "/task-runs";
  putTaskFirstOnPath(tw, "logging-bin", "echo \"$*\" >> '" + log + "'\n");
  ASSERT_EQ(tw.world.orvanta({"start"}).status, 0);
  takeTaskRuns(tw, log);

  struct Step {
    const char* command;
    const char* shown;  // the project shown afterwards
  };
  const Step steps[] = {
      {"mark-current", "B"}, {"skip", "C"}, {"undo", "A"}, {"mark-current", "C"}, {"skip", "D"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    OVRunResult run = tw.world.orvanta({step.command});
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<std::vector<std::string>> runs = takeTaskRuns(tw, log);
    EXPECT_LE(runs.size(), kMaxRunsPerStep);
    const auto writes = std::count_if(runs.begin(), runs.end(), [](const auto& args) {
      return !args.empty() && (args[0] == "config" || args[0] == "context");
    });
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(tw.shownContext(), std::string("orvanta | project.is:'") + step.shown + "'");
    EXPECT_EQ(tw.get("context.orvanta.write"), "project:B");
    takeTaskRuns(tw, log);  // the test's own runs
  }

  // The user chose their own context during the walk: the next step makes the review's active
  // again, with the write filter of the context the walk began with.
  ASSERT_EQ(tw.task({"context", "home"}).status, 0);
  ASSERT_EQ(tw.world.orvanta({"skip"}).status, 0);
  EXPECT_EQ(tw.shownContext(), "orvanta | project.is:'B'");
  EXPECT_EQ(tw.get("context.orvanta.write"), "project:B");
  ASSERT_EQ(tw.world.orvanta({"stop"}).status, 0);
  EXPECT_EQ(tw.shownContext(), "home | ");
}

// This process's start time as the system counts it: field 22 of /proc/self/stat.
unsigned long long startTimeOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int n = 3; n < 22; ++n) fields >> field;
  unsigned long long start = 0;
  fields >> start;
  return start;
}

// A face that shows the walk and is gone (killed, crashed) leaves the review's context behind:
// the next command gives the user's own back, unless another recorded face still runs. A
// reused pid is not the face. A walk the command line drives records no face.
TEST(TaskwarriorWalk, TheNextCommandEndsTheViewOfAFaceThatIsGone) {
  const pid_t self = ::getpid();
  const unsigned long long started = startTimeOf(self);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  struct Case {
    const char* name;
    Json faces;  // null: no record
    bool givenBack;
  };
  const Case cases[] = {
      {"no face: the command line drives the walk", nullptr, false},
      {"the face runs", Json::array({{{"pid", self}, {"started", started}}}), false},
      {"the face is gone", Json::array({{{"pid", gone}, {"started", started}}}), true},
      {"its pid now names another process",
       Json::array({{{"pid", self}, {"started", started + 1}}}), true},
      {"one of two faces is gone",
       Json::array({{{"pid", gone}, {"started", started}}, {{"pid", self}, {"started", started}}}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskWorld tw;
    tw.import({pending(1, "A"), pending(2, "B")});
    ASSERT_EQ(tw.task({"context", "define", "home", "project:B"}).status, 0);
    ASSERT_EQ(tw.task({"context", "home"}).status, 0);
    ASSERT_EQ(tw.world.orvanta({"start"}).status, 0);
    if (!c.faces.is_null())
      tw.world.writeJSON(tw.world.localRoot + "/faces.json", {{"faces", c.faces}});
    OVRunResult due = tw.world.orvanta({"due"});
    ASSERT_EQ(due.status, 0) << due.out;
    EXPECT_TRUE(OVPrintedOneObject(due));
    EXPECT_EQ(tw.shownContext(), c.givenBack ? "home | " : "orvanta | project.is:'A'");
    EXPECT_EQ(fs::exists(tw.world.localRoot + "/taskwarrior-context.json"), !c.givenBack);
    // The walk goes on where it was, and its next step shows a project again.
    OVRunResult current = tw.world.orvanta({"current"});
    EXPECT_EQ(current.json["current"]["id"], "A");
    ASSERT_EQ(tw.world.orvanta({"skip"}).status, 0);
    EXPECT_EQ(tw.shownContext(), "orvanta | project.is:'B'");
  }
}

// Names that a shell or Taskwarrior's own parser would misread are shown exactly, or refused
// with one error and nothing changed.
TEST(TaskwarriorNames, HostileProjectNamesAreShownExactlyOrRefused) {
  // A name with one kind of quote can be shown; only both kinds together are refused. "P" stands
  // beside the "P.sub" added below, to show that a subproject's task is not listed with it.
  const std::vector<std::string> shown = {
      "a b",   "it's", "say \"hi\"", "$(touch PWNED)", "`touch PWNED`",    "a(b) or c)",
      "été ✓", "P",    "-dash",      "tab\there",      " lead and trail ", std::string(10240, 'x')};
  const std::vector<std::string> refused = {"both ' and \"", "back\\slash", "a #b", "line\nbreak"};
  TaskWorld tw;
  Json tasks = Json::array();
  int n = 0;
  for (const auto* list : {&shown, &refused}) {
    // The number goes up with each name, so a name's position in the lists is also its task's
    // uuid: "P" is the eighth name and has uuid(8).
    for (const std::string& name : *list) tasks.push_back(pending(++n, name));
  }
  tasks.push_back(pending(++n, "P.sub"));
  tw.import(tasks);

  OVRunResult scan = tw.world.orvanta({"scan"});
  ASSERT_EQ(scan.status, 0) << scan.out;
  // With 12 shown names, 4 refused ones and "P.sub", 17 projects are expected. A name that can't
  // be shown is still read and counted.
  EXPECT_EQ(scan.json["open_project_count"], n);

  // This program opens a project by name and reports the visible one without going through the
  // review queue, so each name can be tried directly.
  const std::string probe = ORVANTA_THINGS_PROBE;
  // Starts again from the beginning so that n matches the uuids given out above.
  n = 0;
  for (const std::string& name : shown) {
    SCOPED_TRACE(name.substr(0, 40));
    ++n;
    OVRunResult open = tw.world.run({probe, "open", name});
    ASSERT_EQ(open.json["value"], true) << open.out;
    // The name is read back from what is being shown, so a lost space, tab or quote would be
    // noticed.
    EXPECT_EQ(tw.world.run({probe, "visible", "-"}).json["value"], name);
    EXPECT_EQ(tw.listed(), std::vector<std::string>{uuid(n)});
  }
  // The first refused name takes the last shown project's context away; after that nothing
  // is left to change.
  ASSERT_EQ(tw.world.run({probe, "open", refused.back()}).json["value"], false);
  EXPECT_EQ(tw.shownContext(), " | ");
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    // Taken anew for each name, so a change is pinned to the name that caused it.
    const std::string before = tw.world.readFile(tw.taskrc);
    OVRunResult open = tw.world.run({probe, "open", name});
    EXPECT_EQ(open.json["value"], false);
    EXPECT_EQ(open.json["error"]["code"], 20) << open.out;
    EXPECT_EQ(tw.world.readFile(tw.taskrc), before);
  }
  // Had a shell evaluated either of the two names with a touch command in this folder, the file
  // would be here.
  EXPECT_FALSE(fs::exists(tw.world.root + "/PWNED"));
}

// What goes wrong around `task` ends in one failure object, with nothing stored.
TEST(TaskwarriorFailures, BrokenSetupsFailClearly) {
  struct Case {
    const char* name;
    std::function<void(TaskWorld&)> setup;
    std::string messageStart;
  };
  // Each setup breaks one thing after a task was imported successfully, so the failure comes from
  // that change alone. Messages are compared by their beginning because the rest can hold paths or
  // Taskwarrior's own words.
  const Case cases[] = {
      {"missing data folder",
       [](TaskWorld& tw) { tw.world.env["TASKDATA"] = tw.world.root + "/gone"; },
       "Taskwarrior's data folder TASKDATA="},
      {"data folder is a file", [](TaskWorld& tw) { tw.world.env["TASKDATA"] = tw.taskrc; },
       "Taskwarrior's data folder TASKDATA="},
      {"damaged data",
       [](TaskWorld& tw) { tw.world.writeFile(tw.taskdata + "/pending.data", "junk\n"); },
       "Taskwarrior query failed: "},
      {"missing taskrc", [](TaskWorld& tw) { tw.world.env["TASKRC"] = tw.world.root + "/none"; },
       "Taskwarrior's configuration file TASKRC="},
      {"no taskrc at all", [](TaskWorld& tw) { tw.world.env["TASKRC"] = std::nullopt; },
       "Taskwarrior has no configuration file"},
      {"task not installed", [](TaskWorld& tw) { tw.world.env["PATH"] = tw.world.root; },
       "Could not run Taskwarrior"},
      {"unknown source", [](TaskWorld& tw) { tw.world.env["ORVANTA_SOURCE"] = "omnifocus"; },
       "Unknown project source \"omnifocus\" in ORVANTA_SOURCE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskWorld tw;
    tw.import({pending(1, "A")});
    c.setup(tw);
    for (const char* command : {"scan", "start", "skip", "stop"}) {
      // Most rows run only the scan. An unknown source has to be refused by all four commands,
      // including stop, which could otherwise seem to succeed.
      if (std::string(command) != "scan" && std::string(c.name) != "unknown source") continue;
      OVRunResult run = tw.world.orvanta({command});
      ASSERT_TRUE(OVPrintedOneObject(run));
      EXPECT_EQ(run.status, 1);
      // A search from the back limited to position 0 finds the text only at the very start, so
      // this is a prefix test.
      EXPECT_EQ(run.json.value("error", "").rfind(c.messageStart, 0), 0u) << run.out;
      EXPECT_FALSE(fs::exists(tw.world.localRoot + "/snapshot.json"));
      EXPECT_FALSE(fs::exists(tw.world.localRoot + "/session.json"));
      EXPECT_TRUE(tw.world.allEvents().empty());
    }
    // The missing folder and configuration file must not be created as a side effect of reporting
    // them.
    EXPECT_FALSE(fs::exists(tw.world.root + "/gone"));
    EXPECT_FALSE(fs::exists(tw.world.home + "/.taskrc"));
  }
}

// Waits for a file to appear, for as long as a test may take.
bool appears(const std::string& path) {
  // 6000 tries with 10 ms between them give about a minute before the wait is given up.
  for (int tries = 0; tries < 6000; ++tries) {
    if (fs::exists(path)) return true;
    ::usleep(10'000);
  }
  return false;
}

// A `task` that never answers while a project is being shown holds no other command: the
// session lock is not held while Taskwarrior is asked.
TEST(TaskwarriorFailures, HangingTaskHoldsNoOtherCommand) {
  TaskWorld tw;
  tw.import({pending(1, "A"), pending(2, "B")});
  const std::string hanging = tw.world.root + "/hanging";
  wrapTask(tw, "hanging-bin", "define",
           "echo $$ > '" + hanging + ".tmp'; mv '" + hanging + ".tmp' '" + hanging +
               "'; exec sleep 3600");

  // The start in the background; its exit status lands in a file when it ends.
  const std::string status = tw.world.root + "/start.status";
  // Inside the script $0 is the Orvanta path and $1 the status file. The trailing & and the
  // redirected streams let this run return at once while the start stays stuck. The status file is
  // renamed into place last, so once it appears the output is complete.
  OVRunResult background =
      tw.world.run({"sh", "-c",
                    "(\"$0\" start > \"$1.out\"; echo $? > \"$1.tmp\"; mv \"$1.tmp\" \"$1\") "
                    ">/dev/null 2>&1 &",
                    OVOrvantaPath(), status});
  ASSERT_EQ(background.status, 0) << background.err;
  // The skip may only run once the start is known to be waiting inside `task`; earlier it would
  // prove nothing about the lock.
  ASSERT_TRUE(appears(hanging)) << "the start never asked Taskwarrior to show a project";

  // Keeps the skip from showing the next project, which would run into the same hanging `task`.
  // The start already running keeps the environment it was given.
  tw.world.env["ORVANTA_NO_OPEN"] = "";
  OVRunResult skip = tw.world.orvanta({"skip"});
  EXPECT_EQ(skip.status, 0) << skip.out;
  EXPECT_EQ(skip.json["skipped_project_id"], "A");
  // The absent status file shows that the start was still waiting while the skip finished.
  EXPECT_FALSE(fs::exists(status)) << "the start ended before the skip could run";

  // The stuck `task` ends: the start reports its walk all the same.
  ::kill(std::stoi(tw.world.readFile(hanging)), SIGKILL);
  ASSERT_TRUE(appears(status));
  EXPECT_EQ(tw.world.readFile(status), "0\n");
  // The start reports A, the project it had chosen, although the skip has moved the queue on
  // since.
  EXPECT_EQ(Json::parse(tw.world.readFile(status + ".out"))["current"]["id"], "A");
}

// A `task` holding its data files locked does not stop the read.
TEST(TaskwarriorFailures, LockedDataIsStillRead) {
  TaskWorld tw;
  tw.import({pending(1, "A")});
  // flock takes the lock on the data file and holds it while the scan runs as its child, so the
  // read happens entirely under a lock that someone else owns.
  OVRunResult run = tw.world.run({"flock", tw.taskdata + "/pending.data", OVOrvantaPath(), "scan"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.json["open_project_count"], 1);
}

}  // namespace

// Every export of the task list, by UUID, without the numbers Taskwarrior gives pending tasks
// afresh whenever the list changes.
std::map<std::string, Json> exportedByUUID(const TaskWorld& tw) {
  std::map<std::string, Json> tasks;
  for (Json task : Json::parse(tw.task({"rc.context=none", "rc.json.array=on", "export"}).out)) {
    task.erase("id");
    tasks[task["uuid"]] = task;
  }
  return tasks;
}

// The UUIDs whose task differs between two exports (added, removed or changed).
std::vector<std::string> changedTasks(const std::map<std::string, Json>& before,
                                      const std::map<std::string, Json>& after) {
  std::vector<std::string> changed;
  for (const auto& [id, task] : after) {
    auto found = before.find(id);
    if (found == before.end() || found->second != task) changed.push_back(id);
  }
  for (const auto& [id, task] : before) {
    if (after.count(id) == 0) changed.push_back(id);
  }
  return changed;
}

// Each to-do action through the command line changes only the task it names (a new one for an
// addition), and the walk's undo puts the list back as it was: only the put-back task's
// modification time tells.
TEST(TaskwarriorTodos, EachActionChangesOnlyItsTaskAndUndoPutsItBack) {
  struct Case {
    const char* name;
    std::vector<std::string> command;
    std::function<void(const Json& task)> check;  // the asked task after the action
  };
  const Case cases[] = {
      {"add, with Taskwarrior's words",
       {"add-todo", "Buy paint", "due:2024-06-10", "+errand", "project:B"},
       [](const Json& task) {
         EXPECT_EQ(task["description"], "Buy paint");
         EXPECT_EQ(task["project"], "A");  // always the project under review
         EXPECT_EQ(task["due"], "20240610T000000Z");
         EXPECT_EQ(task["tags"], Json({"errand"}));
       }},
      {"complete by UUID",
       {"complete-todo", uuid(1)},
       [](const Json& task) { EXPECT_EQ(task["status"], "completed"); }},
      {"modify by number",
       {"modify-todo", "2", "priority:H", "+home"},
       [](const Json& task) {
         EXPECT_EQ(task["priority"], "H");
         EXPECT_EQ(task["tags"], Json({"home"}));
       }},
      {"annotate",
       {"annotate-todo", uuid(2), "Called", "them"},
       [](const Json& task) { EXPECT_EQ(task["annotations"][0]["description"], "Called them"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskWorld tw;
    tw.import({pending(1, "A"), pending(2, "A"), pending(3, "B")});
    ASSERT_EQ(tw.world.orvanta({"start"}).json["current"]["id"], "A");
    const auto before = exportedByUUID(tw);

    OVRunResult run = tw.world.orvanta(c.command);
    ASSERT_EQ(run.status, 0) << run.out;
    const auto after = exportedByUUID(tw);
    const std::vector<std::string> changed = changedTasks(before, after);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(run.json["todo_id"], changed[0]);
    c.check(after.at(changed[0]));
    // The review's snapshot has the change at once: every command agrees.
    EXPECT_EQ(tw.world.orvanta({"current"}).json["current"]["id"], "A");

    OVRunResult undo = tw.world.orvanta({"undo"});
    ASSERT_EQ(undo.status, 0) << undo.out;
    EXPECT_EQ(undo.json["undone_todo_id"], changed[0]);
    auto restored = exportedByUUID(tw);
    if (restored.count(changed[0]) != 0) {
      restored[changed[0]]["modified"] = before.at(changed[0])["modified"];
    }
    EXPECT_EQ(restored, before);
    // Nothing is left to undo.
    EXPECT_EQ(tw.world.orvanta({"undo"}).json["error"],
              "There is no review from this session to undo.");
  }
}

// Refusals change nothing: a to-do of another project, an undo of a to-do changed elsewhere
// since, and a source that takes no changes.
TEST(TaskwarriorTodos, RefusalsChangeNothing) {
  TaskWorld tw;
  tw.import({pending(1, "A"), pending(2, "B")});
  ASSERT_EQ(tw.world.orvanta({"start"}).status, 0);
  const auto before = exportedByUUID(tw);
  OVRunResult outside = tw.world.orvanta({"complete-todo", uuid(2)});
  EXPECT_EQ(outside.status, 1);
  EXPECT_EQ(outside.json["error"],
            "To-do " + uuid(2) + " is not in the project under review (A): nothing was changed.");
  EXPECT_EQ(exportedByUUID(tw), before);

  ASSERT_EQ(tw.world.orvanta({"modify-todo", uuid(1), "priority:L"}).status, 0);
  ASSERT_EQ(tw.task({"rc.context=none", uuid(1), "modify", "priority:M"}).status, 0);
  const auto elsewhere = exportedByUUID(tw);
  OVRunResult undo = tw.world.orvanta({"undo"});
  EXPECT_EQ(undo.json["error"],
            "The to-do \"t1\" was changed elsewhere since: nothing was undone.");
  EXPECT_EQ(exportedByUUID(tw), elsewhere);

  tw.world.env["ORVANTA_SOURCE"] = "things";
  OVRunResult things = tw.world.orvanta({"add-todo", "x"});
  EXPECT_EQ(things.json["error"],
            "Things does not take changes from Orvanta: change the to-do in Things.");
  tw.world.env["ORVANTA_SOURCE"] = "taskwarrior";
  EXPECT_EQ(exportedByUUID(tw), elsewhere);
}

// The task a change keeps for its undo is the task as it was just before the change, even when
// it was changed in another terminal after the review last read the project.
TEST(TaskwarriorTodos, UndoPutsBackTheTaskAsItWasJustBeforeTheChange) {
  TaskWorld tw;
  tw.import({pending(1, "A"), pending(2, "A")});
  ASSERT_EQ(tw.world.orvanta({"start"}).status, 0);
  ASSERT_EQ(tw.world.orvanta({"modify-todo", uuid(1), "priority:L"}).status, 0);
  ASSERT_EQ(tw.task({"rc.context=none", uuid(1), "modify", "+elsewhere"}).status, 0);
  const Json before = exportedByUUID(tw).at(uuid(1));
  ASSERT_EQ(tw.world.orvanta({"complete-todo", uuid(1)}).status, 0);
  ASSERT_EQ(tw.world.orvanta({"undo"}).status, 0);
  Json restored = exportedByUUID(tw).at(uuid(1));
  restored["modified"] = before["modified"];
  EXPECT_EQ(restored, before);
  EXPECT_EQ(restored["tags"], Json({"elsewhere"}));
}

// A completion from a face is drawn from the source's own account before the project is read
// again (the list has lost the to-do, Taskwarrior has it done), and its undo still checks the
// task as the change left it: whether the face read it (drawn, then read), did not get to it (a
// key already waiting), or never will (the review was killed in between, when undo refuses).
TEST(TaskwarriorTodos, ACompletionDrawnBeforeItsReadIsUndoneOnlyOnceRead) {
  enum class Then { Read, UndoAtOnce, Killed };
  for (Then then : {Then::Read, Then::UndoAtOnce, Then::Killed}) {
    SCOPED_TRACE(static_cast<int>(then));
    TaskWorld tw;
    tw.import({pending(1, "A"), pending(2, "A"), pending(3, "B")});
    const auto before = exportedByUUID(tw);
    {
      OVScopedEnv env(tw.world.env);
      OVReviewStore store;
      OVWalk walk(store);
      OVStoreError error;
      ASSERT_TRUE(walk.start(false, &error)) << error.message;
      ASSERT_EQ(walk.view().todos.size(), 2u);

      walk.completeTodo(uuid(1));
      ASSERT_FALSE(walk.failed()) << walk.failure();
      ASSERT_EQ(walk.view().todos.size(), 1u);
      EXPECT_EQ(walk.view().todos[0].title, "t2");
      EXPECT_EQ(exportedByUUID(tw).at(uuid(1))["status"], "completed");
      if (then == Then::Read) {
        EXPECT_TRUE(walk.refreshIfPending());
        ASSERT_EQ(walk.view().todos.size(), 1u);
      } else if (then == Then::UndoAtOnce) {
        walk.undo();
        ASSERT_FALSE(walk.failed()) << walk.failure();
        EXPECT_EQ(walk.view().todos.size(), 2u);
      }
    }
    auto now = exportedByUUID(tw);
    if (then == Then::Killed) {
      OVRunResult undo = tw.world.orvanta({"undo"});
      EXPECT_EQ(undo.status, 1);
      EXPECT_EQ(undo.json["error"],
                "The to-do \"t1\" was not read again after the change, so a change made "
                "elsewhere cannot be ruled out: nothing was undone.");
      EXPECT_EQ(exportedByUUID(tw), now);
      continue;
    }
    if (then == Then::Read) {
      // The stored snapshot took the project as read: every command agrees.
      OVRunResult undo = tw.world.orvanta({"undo"});
      ASSERT_EQ(undo.status, 0) << undo.out;
      now = exportedByUUID(tw);
    }
    now[uuid(1)]["modified"] = before.at(uuid(1))["modified"];
    EXPECT_EQ(now, before);
  }
}
