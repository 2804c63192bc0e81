// The review walk from the command line: start, resume, current, mark, skip, stop and undo,
// run as the real executable against a snapshot fixture and a pinned clock.
#include <gtest/gtest.h>

#include <functional>

#include "tests/session_world.h"

namespace {

// Walks review sessions from start to completion and checks both results of a command: the JSON it
// answers and the session.json it leaves. The commands are separate processes, so one hands its
// state to the next through the world's files, and some tests edit or damage the record between
// runs to reach odd states. The type of active matters in these comparisons, because JSON false
// does not equal 0: start, mark and skip store 1 or 0, stop stores false and undo stores true. The
// completion answer below has false even where the record holds 0.
const Json kQueueComplete = {
    {"active", false}, {"message", "Review queue is complete."}, {"ok", true}, {"remaining", 0}};

// Entries that are not text are kept in their dumped form, so a stray 5 shows up as "5" in a
// failed comparison instead of vanishing. A record without a queue gives an empty list.
std::vector<std::string> queueOf(const Json& record) {
  std::vector<std::string> ids;
  for (const Json& entry : record.value("queue", Json::array())) {
    ids.push_back(entry.is_string() ? entry.get<std::string>() : entry.dump());
  }
  return ids;
}

// Works on its own copy, so the shared kQueueComplete stays unchanged and calls can be nested to
// add several keys.
Json withKey(Json response, const std::string& key, const Json& value) {
  response[key] = value;
  return response;
}

// The fixture lists C, A, B, so the expected A, B, C cannot come from the fixture's order.
TEST(SessionStart, FirstStartBuildsTheQueueInReviewOrder) {
  OVSessionWorld world;
  world.setProjectIDs({"C", "A", "B"});
  Json result = world.ok({"start"});

  Json record = world.session();
  // Comparing the whole record also rules out extra keys: a new walk has no undo ids and no
  // stopped_at.
  EXPECT_EQ(record, (Json{{"schema_version", 1},
                          {"active", 1},
                          {"started_at", kSessionNow},
                          {"queue", {"A", "B", "C"}},
                          {"skip_counts", Json::object()}}));
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["active"], 1);
  EXPECT_EQ(result["remaining"], 3);
  // The full due item, as `due` lists it.
  Json due = world.ok({"due"});
  // The head is reported with all its due fields, which a head that is no longer due does not
  // have.
  EXPECT_EQ(result["current"], due["due_projects"][0]);
  EXPECT_EQ(result["current"]["id"], "A");
  EXPECT_EQ(result["current"]["due_at"], kSessionNow);
  EXPECT_EQ(result["current"]["overdue_days"], 0);
  // The four keys are ok, active, remaining and current; the message belongs to the completion
  // answer.
  EXPECT_EQ(result.size(), 4u);
}

// The world is given no projects. A record is still written, with active as the number 0, while
// the answer says false.
TEST(SessionStart, NothingDueWritesAnEmptyQueueAndReportsCompletion) {
  OVSessionWorld world;
  EXPECT_EQ(world.ok({"start"}), kQueueComplete);
  Json record = world.session();
  EXPECT_EQ(record["queue"], Json::array());
  EXPECT_EQ(record["active"], 0);
  EXPECT_EQ(world.ok({"current"}), kQueueComplete);
}

// Each row walks a session on projects A, B and C and then starts again.
struct ResumeCase {
  std::string name;
  // Brings the world to the state in which the final start runs; it may also change the fixture
  // for that start's scan.
  std::function<void(OVSessionWorld&)> walk;
  std::vector<std::string> start;  // the arguments of the final start
  std::vector<std::string> queue;
  Json skipCounts;
  // Optional further checks, null where the row needs none. It may run more commands, even though
  // the world is const.
  std::function<void(const OVSessionWorld&, const Json& record)> check;
};

void PrintTo(const ResumeCase& row, std::ostream* out) {
  *out << row.name;
}

class SessionResume : public testing::TestWithParam<ResumeCase> {};

// The record is read between the final start and the row's own check. That order matters, because
// a check may run undo and change the stored queue.
TEST_P(SessionResume, StartsAgainWithTheExpectedQueue) {
  const ResumeCase& row = GetParam();
  OVSessionWorld world;
  world.setProjectIDs({"A", "B", "C"});
  row.walk(world);
  Json result = world.ok(row.start);
  Json record = world.session();
  EXPECT_EQ(queueOf(record), row.queue);
  EXPECT_EQ(record["skip_counts"], row.skipCounts);
  EXPECT_EQ(record["active"], row.queue.empty() ? 0 : 1);
  EXPECT_EQ(result["remaining"], row.queue.size());
  if (!row.queue.empty()) {
    EXPECT_EQ(result["current"]["id"], row.queue.front());
  }
  // An empty std::function throws when called, so rows without a check are passed over.
  if (row.check) row.check(world, record);
}

INSTANTIATE_TEST_SUITE_P(
    Walks, SessionResume,
    testing::Values(
        ResumeCase{"ReviewElsewhereLeavesTheQueueAndNewlyDueProjectsJoinAtTheEnd",
                   [](OVSessionWorld& world) {
                     // Skipping A gives B, C, A. The review of B removes it, leaving C, A, and D
                     // goes to the end although the fixture lists it first.
                     world.ok({"start"});
                     world.ok({"skip"});  // B, C, A
                     world.reviewElsewhere("B");
                     world.setProjectIDs({"D", "A", "B", "C"});
                   },
                   {"start"},
                   {"C", "A", "D"},
                   {{"A", 1}},
                   nullptr},
        ResumeCase{"ProjectDroppedByASecondSkipReturnsKeepingItsCount",
                   [](OVSessionWorld& world) {
                     world.ok({"start"});
                     // The queue goes B, C, A, then C, A, B, then A, B, C; the fourth skip is A's
                     // second and drops it, leaving B, C. A is still due, so start appends it with
                     // its count of 2.
                     for (int i = 0; i < 4; ++i) world.ok({"skip"});  // A, B, C, then A again
                   },
                   {"start"},
                   {"B", "C", "A"},
                   {{"A", 2}, {"B", 1}, {"C", 1}},
                   nullptr},
        ResumeCase{"StoppedWalkResumesInItsOrderKeepingStopTimeAndUndo",
                   [](OVSessionWorld& world) {
                     world.ok({"start"});
                     // The queue becomes B, C, A here and C, A after the mark. B has been
                     // reviewed, so the final start does not bring it back.
                     world.ok({"skip"});
                     world.ok({"mark-current", "--no-verify"});  // B reviewed
                     world.ok({"stop"});
                   },
                   {"start"},
                   {"C", "A"},
                   {{"A", 1}},
                   [](const OVSessionWorld& world, const Json& record) {
                     // Resuming makes the walk active but does not erase the time of the last
                     // stop.
                     EXPECT_EQ(record["stopped_at"], kSessionNow);
                     EXPECT_EQ(record["last_review_project_id"], "B");
                     EXPECT_EQ(record["started_at"], kSessionNow);
                     EXPECT_EQ(world.ok({"undo"})["current"]["id"], "B");
                   }},
        ResumeCase{"DamagedQueueLosesRepeatsNonTextsAndProjectsNoLongerDue",
                   [](OVSessionWorld& world) {
                     world.ok({"start"});
                     // Only the first C and the first A survive: 5 and null are not text, Gone is
                     // not due, the rest are repeats. B is due but missing, so it joins at the
                     // end. The count for Gone is removed along with its entry.
                     world.writeSession(Json{{"queue", {"C", 5, "C", nullptr, "Gone", "A", "A"}},
                                             {"skip_counts", {{"C", 1}, {"Gone", 2}}},
                                             {"active", false},
                                             {"panel_note", {{"kept", true}}}});
                   },
                   {"start"},
                   {"C", "A", "B"},
                   {{"C", 1}},
                   [](const OVSessionWorld&, const Json& record) {
                     // Keys this program does not know survive every rewrite.
                     EXPECT_EQ(record["panel_note"], (Json{{"kept", true}}));
                     // The handwritten record had no schema_version, and resuming does not add
                     // one.
                     EXPECT_FALSE(record.contains("schema_version"));
                   }},
        ResumeCase{"WrongTypedSkipCountsAreReplaced",
                   [](OVSessionWorld& world) {
                     // B keeps its place at the head and A and C join behind it, so the unusable
                     // counts do not cost the walk its queue.
                     world.writeSession(Json{{"queue", {"B"}}, {"skip_counts", "many"}});
                   },
                   {"start"},
                   {"B", "A", "C"},
                   Json::object(),
                   nullptr},
        ResumeCase{"RefreshBuildsANewQueueAndDropsUndo",
                   [](OVSessionWorld& world) {
                     // The skip and the mark leave C, A with a count for A. A resumed walk would
                     // keep that order; the refresh gives A, C and no counts.
                     world.ok({"start"});
                     world.ok({"skip"});
                     world.ok({"mark-current", "--no-verify"});  // B reviewed
                     world.writeSession(
                         withKey(world.session(), "panel_note", "dropped with the old queue"));
                   },
                   {"start", "--refresh"},
                   {"A", "C"},
                   Json::object(),
                   [](const OVSessionWorld& world, const Json& record) {
                     // The five keys are those of a first start, so both panel_note and the undo
                     // ids are gone.
                     EXPECT_EQ(record.size(), 5u) << record.dump();
                     // The review of B remains in the log, but undo works from the ids in the
                     // record and finds none.
                     OVRunResult undo = world.orvanta({"undo"});
                     EXPECT_EQ(undo.status, 1);
                     EXPECT_EQ(undo.json["error"], "There is no review from this session to undo.");
                   }},
        ResumeCase{"RefreshFlagCountsAnywhereInTheArguments",
                   [](OVSessionWorld& world) {
                     // A plain start would resume B, C, A with a count of 1 for A. Getting A, B, C
                     // with no counts shows that the flag was seen behind the extra argument.
                     world.ok({"start"});
                     world.ok({"skip"});
                   },
                   {"start", "extra", "--refresh"},
                   {"A", "B", "C"},
                   Json::object(),
                   nullptr},
        ResumeCase{"EmptyStoredQueueStartsAfresh",
                   [](OVSessionWorld& world) {
                     // An empty queue is not resumed: the record is built anew, which also
                     // discards the undo ids.
                     world.writeSession(Json{{"queue", Json::array()},
                                             {"last_review_event_id", "x"},
                                             {"last_review_project_id", "A"}});
                   },
                   {"start"},
                   {"A", "B", "C"},
                   Json::object(),
                   [](const OVSessionWorld&, const Json& record) {
                     EXPECT_FALSE(record.contains("last_review_event_id"));
                   }}),
    [](const testing::TestParamInfo<ResumeCase>& row) { return row.param.name; });

TEST(SessionCurrent, ShowsTheHeadWithoutScanningOrWriting) {
  OVSessionWorld world;
  world.setProjectIDs({"A", "B"});
  world.ok({"start"});
  // A scan would change the stored snapshot, so the comparison of the files below would notice
  // one.
  world.setProjectIDs({"A", "B", "C"});  // not scanned by `current`
  const auto before = world.storedFiles();
  Json current = world.ok({"current"});
  EXPECT_EQ(current["current"]["id"], "A");
  EXPECT_EQ(current["remaining"], 2);
  EXPECT_EQ(world.storedFiles(), before);

  // The stored active of 1 contradicts the empty queue. The answer goes by the queue, and the
  // record is not corrected.
  world.writeSession(Json{{"queue", Json::array()}, {"active", 1}});
  const auto emptyQueue = world.storedFiles();
  EXPECT_EQ(world.ok({"current"}), kQueueComplete);
  EXPECT_EQ(world.storedFiles(), emptyQueue);
}

TEST(SessionCurrent, HeadThatIsNoLongerDueShowsItsShortRecord) {
  OVSessionWorld world;
  world.setProjectIDs({"A", "B"});
  world.ok({"start"});
  // An excluded project stops being due but stays in the stored queue until a start removes it, so
  // current still finds A at the head.
  world.ok({"exclude", "A"});
  EXPECT_EQ(world.ok({"current"}), (Json{{"ok", true},
                                         {"active", 1},
                                         {"remaining", 2},
                                         {"current",
                                          {{"id", "A"},
                                           {"name", "Project A"},
                                           {"interval_days", 7},
                                           {"category", nullptr},
                                           {"health", Json::array()}}}}));
  // The short record follows the present settings: the interval and category changed here appear
  // in the next answer without a new start.
  world.ok({"interval", "A", "30"});
  world.ok({"category", "A", "health"});
  Json current = world.ok({"current"})["current"];
  EXPECT_EQ(current["interval_days"], 30);
  EXPECT_EQ(current["category"], "health");
}

TEST(SessionCurrent, HeadMissingFromTheSnapshotIsReportedByIdAsActive) {
  OVSessionWorld world;
  world.setProjectIDs({"A", "B"});
  world.ok({"start"});
  // Stores active as false, which makes the true in the answer below visible as a value that does
  // not come from the record.
  world.ok({"stop"});
  world.setProjectIDs({"B"});
  // Because current does not scan, the snapshot would still contain A without this step.
  world.ok({"scan"});
  EXPECT_EQ(world.ok({"current"}),
            (Json{{"ok", true}, {"active", true}, {"remaining", 2}, {"project_id", "A"}}));
}

// The inputs are an array, cut-off JSON, a bare string, an empty file and a number. Reading leaves
// the bytes alone; stop then writes a new object in their place, with nothing carried over.
TEST(SessionCurrent, DamagedOrForeignRecordReadsAsEmptyAndIsReplacedByTheNextWriter) {
  for (const std::string& bytes : {std::string("[\"A\", \"B\"]"), std::string("{\"queue\": [\"A\""),
                                   std::string("\"A\""), std::string(""), std::string("7")}) {
    SCOPED_TRACE(bytes);
    OVSessionWorld world;
    world.setProjectIDs({"A"});
    world.writeFile(world.sessionPath(), bytes);
    EXPECT_EQ(world.ok({"current"}), kQueueComplete);
    EXPECT_EQ(world.readFile(world.sessionPath()), bytes);
    world.ok({"stop"});
    Json record = world.session();
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record, (Json{{"active", false}, {"stopped_at", kSessionNow}}));
  }
}

TEST(SessionMark, MarkingWalksTheQueueToCompletion) {
  OVSessionWorld world;
  world.setProjectIDs({"A", "B"});
  world.ok({"start"});
  // A key the program does not know, to show that marking rewrites the record without losing it.
  world.writeSession(withKey(world.session(), "panel_note", 7));

  // Without --no-verify the visible project must be the head, so the variable has to follow the
  // queue from A to B.
  world.env["ORVANTA_VISIBLE_PROJECT_ID"] = "A";
  Json first = world.ok({"mark-current"});
  EXPECT_EQ(first["reviewed_project_id"], "A");
  EXPECT_EQ(first["remaining"], 1);
  EXPECT_EQ(first["active"], 1);
  EXPECT_EQ(first["current"]["id"], "B");
  std::vector<Json> reviews = world.eventsOfType("reviewed");
  ASSERT_EQ(reviews.size(), 1u);
  EXPECT_EQ(reviews[0]["project_id"], "A");
  EXPECT_FALSE(reviews[0].contains("detail"));
  Json record = world.session();
  EXPECT_EQ(record["queue"], Json::array({"B"}));
  // Undo later cancels exactly this event, so the record must hold the id that was logged.
  EXPECT_EQ(record["last_review_event_id"], reviews[0]["event_id"]);
  EXPECT_EQ(record["last_review_project_id"], "A");
  EXPECT_EQ(record["panel_note"], 7);

  world.env["ORVANTA_VISIBLE_PROJECT_ID"] = "B";
  Json last = world.ok({"mark-current"});
  // The last mark answers with the completion object plus the project just reviewed, and has no
  // current.
  EXPECT_EQ(last, withKey(kQueueComplete, "reviewed_project_id", "B"));
  record = world.session();
  EXPECT_EQ(record["queue"], Json::array());
  EXPECT_EQ(record["active"], 0);
  reviews = world.eventsOfType("reviewed");
  ASSERT_EQ(reviews.size(), 2u);
  EXPECT_EQ(record["last_review_project_id"], "B");
  // Picks the review of B by its project, so the test does not depend on the order in which the
  // events are returned.
  const Json& second = reviews[0]["project_id"] == "B" ? reviews[0] : reviews[1];
  EXPECT_EQ(record["last_review_event_id"], second["event_id"]);
  // Reviewed projects are no longer due.
  EXPECT_EQ(world.ok({"start"}), kQueueComplete);
}

// The mark turns the stored false into the number 1, but the time of the earlier stop stays in the
// record.
TEST(SessionMark, MarkOnAStoppedWalkActivatesItAgain) {
  OVSessionWorld world;
  world.setProjectIDs({"A", "B"});
  world.ok({"start"});
  world.ok({"stop"});
  Json result = world.ok({"mark-current", "--no-verify"});
  EXPECT_EQ(result["active"], 1);
  EXPECT_EQ(world.session()["active"], 1);
  EXPECT_EQ(world.session()["stopped_at"], kSessionNow);
}

TEST(SessionSkip, FirstSkipRotatesAndSecondSkipDrops) {
  OVSessionWorld world;
  world.setProjectIDs({"A", "B", "C"});
  world.ok({"start"});
  Json skipped = world.ok({"skip"});
  EXPECT_EQ(skipped["skipped_project_id"], "A");
  EXPECT_EQ(skipped["skip_count"], 1);
  EXPECT_EQ(skipped["current"]["id"], "B");
  EXPECT_EQ(skipped["remaining"], 3);
  EXPECT_EQ(queueOf(world.session()), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(world.session()["skip_counts"], (Json{{"A", 1}}));

  // The two marks take B and C away, leaving A alone with its count of 1. Its second skip then
  // drops it, although it is the only project left.
  world.ok({"mark-current", "--no-verify"});
  world.ok({"mark-current", "--no-verify"});
  Json dropped = world.ok({"skip"});
  EXPECT_EQ(dropped, withKey(withKey(kQueueComplete, "skipped_project_id", "A"), "skip_count", 2));
  Json record = world.session();
  EXPECT_EQ(record["queue"], Json::array());
  EXPECT_EQ(record["active"], 0);
  EXPECT_EQ(record["skip_counts"], (Json{{"A", 2}}));
  // Dropping a project changes the record only and does not cancel a review.
  EXPECT_TRUE(world.eventsOfType("review_undone").empty());
}

// A first skip moves the head to the end, which in a queue of one is the same place. Its count is
// 1, so it is not dropped.
TEST(SessionSkip, SkippingTheOnlyProjectKeepsIt) {
  OVSessionWorld world;
  world.setProjectIDs({"A"});
  world.ok({"start"});
  Json skipped = world.ok({"skip"});
  EXPECT_EQ(skipped["current"]["id"], "A");
  EXPECT_EQ(skipped["remaining"], 1);
  EXPECT_EQ(world.session()["queue"], Json::array({"A"}));
}

// With no record to keep, stop does not invent a queue or counts, and it logs no event.
TEST(SessionStop, StopWithoutARecordWritesOnlyTheStop) {
  OVSessionWorld world;
  EXPECT_EQ(world.ok({"stop"}), kQueueComplete);
  EXPECT_EQ(world.session(), (Json{{"active", false}, {"stopped_at", kSessionNow}}));
  EXPECT_TRUE(world.allEvents().empty());
}

TEST(SessionStop, StoppedWalkKeepsItsQueueAndReportsInactive) {
  OVSessionWorld world;
  world.setProjectIDs({"A", "B"});
  world.ok({"start"});
  world.ok({"skip"});
  const Json before = world.session();
  Json stopped = world.ok({"stop"});
  EXPECT_EQ(stopped["active"], false);
  EXPECT_EQ(stopped["current"]["id"], "B");
  Json record = world.session();
  EXPECT_EQ(record["active"], false);
  // With the new stop time removed and active set back from false to 1, the record must equal the
  // earlier one, so the order and A's skip count are untouched.
  record.erase("stopped_at");
  record["active"] = before["active"];
  EXPECT_EQ(record, before);
  EXPECT_EQ(world.ok({"current"})["active"], false);
}

TEST(SessionUndo, UndoPutsTheProjectBackAndCancelsItsReview) {
  OVSessionWorld world;
  world.setProjectIDs({"A", "B"});
  world.ok({"start"});
  world.ok({"mark-current", "--no-verify"});
  // Kept from before the undo, because the cancelling event has to name this event's id.
  const Json reviewed = world.eventsOfType("reviewed").at(0);

  Json undone = world.ok({"undo"});
  EXPECT_EQ(undone["active"], true);
  EXPECT_EQ(undone["remaining"], 2);
  // Due again exactly as before the mark: the full due item.
  EXPECT_EQ(undone["current"]["id"], "A");
  EXPECT_EQ(undone["current"]["due_at"], kSessionNow);
  std::vector<Json> undos = world.eventsOfType("review_undone");
  ASSERT_EQ(undos.size(), 1u);
  EXPECT_EQ(undos[0]["project_id"], "A");
  // The review stays in the log; the new event cancels it by naming it as its target.
  EXPECT_EQ(undos[0]["detail"], (Json{{"target_event_id", reviewed["event_id"]}}));
  Json record = world.session();
  EXPECT_EQ(queueOf(record), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(record["active"], true);
  // Both ids are erased, so one review can be undone once and the second undo below is refused.
  EXPECT_FALSE(record.contains("last_review_event_id"));
  EXPECT_FALSE(record.contains("last_review_project_id"));

  OVRunResult again = world.orvanta({"undo"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.json,
            (Json{{"ok", false}, {"error", "There is no review from this session to undo."}}));
}

// The last mark stored active as 0 with an empty queue; undo has to revive the walk as well as put
// A back.
TEST(SessionUndo, UndoAfterTheLastMarkRestoresAOneProjectQueue) {
  OVSessionWorld world;
  world.setProjectIDs({"A"});
  world.ok({"start"});
  world.ok({"mark-current", "--no-verify"});
  EXPECT_EQ(world.session()["active"], 0);
  world.ok({"undo"});
  EXPECT_EQ(world.session()["queue"], Json::array({"A"}));
  EXPECT_EQ(world.session()["active"], true);
}

TEST(SessionUndo, ProjectStillQueuedKeepsItsPlace) {
  OVSessionWorld world;
  world.setProjectIDs({"A", "B"});
  // A is queued behind B and also named for undo. Undo neither moves it to the head nor adds it
  // twice, so two projects remain. The event id matches no logged review, yet it is passed on as
  // the target unchanged.
  world.writeSession(Json{{"queue", {"B", "A"}},
                          {"active", 1},
                          {"last_review_event_id", "some-event"},
                          {"last_review_project_id", "A"}});
  Json undone = world.ok({"undo"});
  EXPECT_EQ(queueOf(world.session()), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(world.eventsOfType("review_undone").at(0)["detail"]["target_event_id"], "some-event");
  EXPECT_EQ(undone["remaining"], 2);
}

}  // namespace
