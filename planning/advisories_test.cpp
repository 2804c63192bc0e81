/*
 * Runs the store's early advisory check against a clock the fixture controls and compares its
 * output with the due queue built from the same inputs. A snapshot and an event log go first
 * through dueProjectsFromSnapshot, and that result goes into earlyAdvisoriesFromSnapshot, which
 * drops the projects found there. The tests cover the handover from advisory to queue, the
 * conditions for an advisory, the formal review date it carries, and input of wrong types at
 * several levels.
 */
#include <gtest/gtest.h>

#include <limits>

#include "planning/health.h"
#include "planning/planning_test_support.h"

namespace {

using AdvisoryTest = OVPlanningTest;

// In seconds, the unit that fromNow takes, so -25 * kHour is 90000 seconds ago, just past the
// 86400 second threshold.
constexpr double kHour = 3600;
// Written out rather than taken from kOVEmptyProjectSignal, so a change to that text makes these
// tests fail.
constexpr const char* kAdvisory = "Empty project is at least 24 hours old";

// Advisories as the store computes them beside the due queue of the same inputs.
Json advisoriesFor(const OVReviewStore& store, const Json& snapshot, const OVEventList& events) {
  // The due queue must come from the same snapshot and events: its ids are what keeps a due
  // project from also getting an advisory.
  return store.earlyAdvisoriesFromSnapshot(snapshot, events,
                                           store.dueProjectsFromSnapshot(snapshot, events));
}

TEST_F(AdvisoryTest, EmptyDayOldProjectIsReportedBeforeItIsDue) {
  // Created 25 hours ago and found by a later scan: first due a week after creation.
  const std::string created = fromNow(-25 * kHour);
  // Creation plus seven days: -25 hours + 168 hours puts the first due date 143 hours ahead, so
  // the project is old enough for an advisory but not yet due.
  const std::string firstDue = fromNow(-25 * kHour + 7 * 86400);
  const Json snapshot = {
      {"projects", {{{"id", "E"}, {"name", "Empty"}, {"creation_date", created}}}}};
  const OVEventList events = {OVDiscovered("E", fromNow(-kHour), firstDue)};
  // Whole objects are compared, so a missing, extra or changed key in the advisory fails too.
  EXPECT_EQ(advisoriesFor(store_, snapshot, events),
            Json::array({{{"id", "E"},
                          {"name", "Empty"},
                          {"advisory", kAdvisory},
                          {"formal_review_due_at", firstDue}}}));

  // Once it is due it is in the queue and no longer an advisory.
  at(firstDue);
  // The clock stands exactly at the first due date, so this also fixes that the boundary instant
  // counts as due.
  EXPECT_EQ(store_.dueProjectsFromSnapshot(snapshot, events).size(), 1u);
  // The project is still empty and now a week old; only its id in the due queue suppresses the
  // advisory.
  EXPECT_EQ(advisoriesFor(store_, snapshot, events), Json::array());
}

TEST_F(AdvisoryTest, WhichProjectsGetAnAdvisory) {
  const std::string old = fromNow(-25 * kHour);
  struct Case {
    const char* label;
    Json project;
    OVEventList events;
    bool advised;
  };
  // The age limit is inclusive: 24 hours gives 86400 seconds, which is not below 86400, while 23
  // hours gives 82800 and is skipped. A creation date that is missing or does not parse leaves no
  // age to judge, so there is no advisory. Cases with an empty log run without a stored state,
  // which reads as not excluded.
  const std::vector<Case> cases = {
      {"25 hours old",
       {{"id", "P"}, {"creation_date", old}},
       {OVDiscovered("P", old, "2099-01-01T00:00:00.000Z")},
       true},
      {"exactly 24 hours old", {{"id", "P"}, {"creation_date", fromNow(-24 * kHour)}}, {}, true},
      {"23 hours old", {{"id", "P"}, {"creation_date", fromNow(-23 * kHour)}}, {}, false},
      {"no creation date", {{"id", "P"}}, {}, false},
      {"date-only creation date", {{"id", "P"}, {"creation_date", "2024-01-01"}}, {}, false},
      {"creation date not a text", {{"id", "P"}, {"creation_date", 1700000000}}, {}, false},
      {"to-dos all completed",
       {{"id", "P"}, {"creation_date", old}, {"children", {{{"status", "completed"}}}}},
       {},
       false},
      {"an open to-do",
       {{"id", "P"}, {"creation_date", old}, {"children", {{{"status", "open"}}}}},
       {},
       false},
      {"empty children list",
       {{"id", "P"}, {"creation_date", old}, {"children", Json::array()}},
       {},
       true},
      {"excluded",
       {{"id", "P"}, {"creation_date", old}},
       {OVDiscovered("P", old, "2099-01-01T00:00:00.000Z"), OVTestEvent("excluded", "P", old)},
       false},
      {"Template tag",
       {{"id", "P"}, {"creation_date", old}, {"tag_names", "x, TEMPLATE"}},
       {},
       false},
      {"no id", {{"creation_date", old}}, {}, false},
      {"empty id", {{"id", ""}, {"creation_date", old}}, {}, false},
      {"due, so in the queue instead",
       {{"id", "P"}, {"creation_date", old}},
       {OVDiscovered("P", old, old)},
       false},
  };
  for (const Case& c : cases) {
    // Json::array keeps this a list of one; bare braces around a single Json value may be taken as
    // a copy of it, and projects would then not be a list.
    Json snapshot = {{"projects", Json::array({c.project})}};
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the label tells
    // which one failed.
    EXPECT_EQ(advisoriesFor(store_, snapshot, c.events).size(), c.advised ? 1u : 0u) << c.label;
  }
}

// B has no events, so its formal date is null, and no name, so the fallback title appears.
TEST_F(AdvisoryTest, FormalReviewDueIsTheFirstDueDateOrNull) {
  const std::string old = fromNow(-30 * kHour);
  const Json snapshot = {{"projects",
                          {{{"id", "B"}, {"creation_date", old}},
                           {{"id", "A"}, {"name", "Reviewed"}, {"creation_date", old}}}}};
  // A was reviewed since discovery: its formal date is still the first due date.
  const OVEventList events = {OVDiscovered("A", old, "2024-05-01T00:00:00.000Z"),
                              OVReviewed("A", fromNow(-kHour))};
  // B comes before A because advisories follow the snapshot's order, not the ids.
  EXPECT_EQ(advisoriesFor(store_, snapshot, events),
            Json::array({{{"id", "B"},
                          {"name", "Untitled Project"},
                          {"advisory", kAdvisory},
                          {"formal_review_due_at", nullptr}},
                         {{"id", "A"},
                          {"name", "Reviewed"},
                          {"advisory", kAdvisory},
                          {"formal_review_due_at", "2024-05-01T00:00:00.000Z"}}}));
}

TEST_F(AdvisoryTest, DueProjectsOfAnyShapeAreReadSafely) {
  const Json snapshot = {{"projects", {{{"id", "P"}, {"creation_date", fromNow(-2 * 86400)}}}}};
  // None of these names P as due: a value that is not an array is ignored whole, and an array
  // entry counts only if it is an object with a text id. The bare string "P" therefore suppresses
  // nothing.
  for (const Json& due : {Json(), Json(3), Json("P"), Json::object(), Json::array({1, "P"}),
                          Json::array({{{"id", 5}}})}) {
    EXPECT_EQ(store_.earlyAdvisoriesFromSnapshot(snapshot, {}, due).size(), 1u) << due.dump();
  }
  // The counterpart: a well-formed entry does suppress the advisory.
  EXPECT_EQ(store_.earlyAdvisoriesFromSnapshot(snapshot, {}, Json::array({{{"id", "P"}}})),
            Json::array());
}

// Every wrong type at once, in one snapshot and one log: nothing throws, nothing crashes, and
// the one sound project is still judged as usual.
TEST_F(AdvisoryTest, GarbageSnapshotsNeitherCrashNorThrow) {
  const std::string old = fromNow(-30 * kHour);
  const Json projects = Json::array({
      nullptr,
      42,
      "project",
      Json::array({1, 2}),
      Json::object(),
      {{"id", nullptr}},
      {{"id", Json::array({"x"})}},
      {{"id", {{"a", 1}}}},
      {{"id", 3.5}},
      {{"id", "G1"},
       {"name", 12},
       {"area_name", false},
       {"tag_names", {"Template"}},
       {"is_someday", "yes"},
       {"is_upcoming", nullptr},
       {"children", "none"},
       {"creation_date", 17},
       {"modification_date", Json::array()},
       {"activation_date", {{"t", 1}}},
       {"due_date", true}},
      {{"id", "G2"},
       {"name", nullptr},
       {"tag_names", nullptr},
       {"children",
        {nullptr,
         1,
         "open",
         Json::array(),
         {{"status", nullptr}},
         {{"status", "open"}, {"activation_date", 5}}}},
       {"creation_date", "not a date"},
       {"due_date", "9999-99-99T99:99:99Z"}},
      {{"id", "G3"}, {"children", {{"status", "open"}}}, {"creation_date", old}},
      {{"id", "G4"}, {"name", "huge interval"}, {"creation_date", "0001-01-01T00:00:00Z"}},
      {{"id", "G5"}, {"name", "bad review time"}},
      {{"id", "OK"}, {"name", "Sound"}, {"creation_date", old}},
  });
  OVEventList events;
  for (const char* id : {"G1", "G2", "G3", "G4", "G5", "OK"}) {
    // The event time is unreadable but the first due date is valid and past, so these projects are
    // due unless a later event moves the date.
    events.push_back(OVDiscovered(id, "garbage", "2024-05-01T00:00:00.000Z"));
  }
  events.push_back(OVReviewed("G4", "0001-01-01T00:00:00.000Z"));
  // The largest int64 value as interval, on top of a review in year 1, takes the due date
  // calculation to its extreme.
  events.push_back(OVIntervalChanged("G4", "x", std::numeric_limits<int64_t>::max()));
  events.push_back(OVReviewed("G5", "yesterday"));  // unparseable: the first due date applies
  events.push_back(OVCategoryConfirmed("OK", "x", "financial"));
  // A review that names no project, then an event without a type: neither may disturb the other
  // projects' states.
  events.push_back(OVTestEvent("reviewed", "", ""));
  events.push_back(OVTestEvent("", "G1", ""));

  const Json snapshots[] = {
      nullptr,
      7,
      "snapshot",
      Json::array({projects}),
      Json::object(),
      {{"projects", nullptr}},
      {{"projects", "all"}},
      {{"projects", {{"id", "X"}}}},
      {{"projects", projects}, {"scanned_at", 5}},
  };
  for (const Json& snapshot : snapshots) {
    Json due, advisories;
    // ASSERT stops here on a throw, because due would stay null and the next call takes it as
    // input.
    ASSERT_NO_THROW(due = store_.dueProjectsFromSnapshot(snapshot, events)) << snapshot.dump();
    ASSERT_NO_THROW(advisories = store_.earlyAdvisoriesFromSnapshot(snapshot, events, due))
        << snapshot.dump();
    EXPECT_TRUE(due.is_array());
    EXPECT_TRUE(advisories.is_array());
  }
  for (const Json& project : projects) {
    Json health;
    // The same garbage serves as both arguments, so neither may be assumed to be an object.
    ASSERT_NO_THROW(health = store_.healthForProject(project, project)) << project.dump();
    EXPECT_TRUE(health.is_array());
    EXPECT_NO_THROW(OVHasTag(project, "Template"));
  }

  const Json snapshot = {{"projects", projects}};
  Json due = store_.dueProjectsFromSnapshot(snapshot, events);
  std::vector<std::string> dueIDs;
  for (const Json& item : due) dueIDs.push_back(item["id"].get<std::string>());
  // G4's interval reaches past any date: never due. Names of the wrong type read as missing.
  EXPECT_EQ(dueIDs, (std::vector<std::string>{"OK", "G5", "G1", "G2", "G3"}));
  // Index 2 is G1 and index 3 is G2 by the order checked above; a change to the queue order breaks
  // these lines as well.
  EXPECT_EQ(due[2]["name"], "Untitled Project");
  EXPECT_EQ(due[2]["area_name"], nullptr);
  EXPECT_EQ(due[2]["is_someday"], false);
  EXPECT_EQ(due[2]["is_upcoming"], false);
  // G1's children value is a string, not a list, so it counts as having no to-dos.
  EXPECT_EQ(due[2]["health"], Json({"No child to-dos", "No currently active next step"}));
  // Of G2's entries only two are to-dos, and the open one's numeric start is no start.
  EXPECT_EQ(due[3]["health"], Json::array());
  Json advisories = store_.earlyAdvisoriesFromSnapshot(snapshot, events, due);
  // G4 alone is left: it is not due, has no to-dos and was created in year 1. The other projects
  // with a usable id are in the queue. ASSERT guards the index that follows.
  ASSERT_EQ(advisories.size(), 1u);
  EXPECT_EQ(advisories[0]["id"], "G4");
}

}  // namespace
