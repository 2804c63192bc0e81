// Every refused session command leaves session.json, the snapshot and the event log byte for
// byte as they were, and prints its failure object.
#include <gtest/gtest.h>

#include <functional>

#include "tests/session_world.h"

namespace {

// Runs session commands that must be refused and compares the stored files before and after. A
// table of rows drives one parameterized test: a row prepares a fresh world, the test takes the
// stored files, runs the command, then checks the status, the failure object and the files again.
// A second fixture lets the program run but makes writing the record fail through a file size
// limit. There a mark or an undo has already logged its event when the record fails, so those
// tests check the record and the log separately.
const char* kEmptyQueue = "No project is waiting in the review queue.";
// The messages are compared for equality, so a change of wording in the program has to be repeated
// here.
const char* kNoVisible =
    "Things is not showing a project. Open the queued review project and try again.";
const char* kOtherVisible =
    "The project visible in Things is not the current review project. Nothing was marked "
    "reviewed.";
const char* kNothingToUndo = "There is no review from this session to undo.";

// One refused command. The setup runs before the files are first read, so whatever it stores is
// part of the state to keep.
struct FailureCase {
  std::string name;
  std::function<void(OVSessionWorld&)> setup;
  std::vector<std::string> args;
  std::string message;  // empty: a message of the platform, only checked to be present
};

// Leaves A at the head with B behind it. A visible B is therefore a queued project and still the
// wrong one to mark.
void started(OVSessionWorld& world) {
  world.setProjectIDs({"A", "B"});
  world.ok({"start"});
}

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in
// failures instead of the bytes of the struct.
void PrintTo(const FailureCase& row, std::ostream* out) {
  *out << row.name;
}

class SessionFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(SessionFailure, ChangesNothingAndPrintsTheError) {
  const FailureCase& row = GetParam();
  OVSessionWorld world;
  row.setup(world);
  // Taken after the setup, because the setup may itself run start and write files.
  const auto before = world.storedFiles();
  OVRunResult run = world.orvanta(row.args);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(run.json["ok"], false);
  // Exactly ok and error: a refusal carries no queue state such as remaining or current.
  EXPECT_EQ(run.json.size(), 2u) << run.out;
  if (row.message.empty()) {
    EXPECT_FALSE(run.json.value("error", "").empty()) << run.out;
  } else {
    EXPECT_EQ(run.json["error"], row.message);
  }
  EXPECT_EQ(world.storedFiles(), before);
  // The JSON on standard output is the whole report.
  EXPECT_TRUE(run.err.empty()) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SessionFailure,
    testing::Values(
        FailureCase{"MarkWithoutRecord", [](OVSessionWorld&) {}, {"mark-current"}, kEmptyQueue},
        FailureCase{"MarkUnverifiedOnEmptyQueue",
                    [](OVSessionWorld& world) {
                      world.writeSession(Json{{"queue", Json::array()}, {"active", 0}});
                    },
                    {"mark-current", "--no-verify"},
                    kEmptyQueue},
        FailureCase{"MarkOnRecordThatIsAList",
                    [](OVSessionWorld& world) { world.writeJSON(world.sessionPath(), {"A"}); },
                    {"mark-current", "--no-verify"},
                    kEmptyQueue},
        FailureCase{"MarkWithNonTextHead",
                    [](OVSessionWorld& world) {
                      // The 5 at the head is not stepped over to reach A: a head that is not text
                      // ends the command.
                      world.writeSession(Json{{"queue", {5, "A"}}});
                    },
                    {"mark-current", "--no-verify"},
                    kEmptyQueue},
        FailureCase{"MarkWhileThingsShowsAnotherProject",
                    [](OVSessionWorld& world) {
                      started(world);
                      world.env["ORVANTA_VISIBLE_PROJECT_ID"] = "B";
                    },
                    {"mark-current"},
                    kOtherVisible},
        FailureCase{"MarkWhileThingsShowsNoProject",
                    [](OVSessionWorld& world) {
                      started(world);
                      // Set but empty stands for no visible project, which gets a different
                      // message from a wrong one.
                      world.env["ORVANTA_VISIBLE_PROJECT_ID"] = "";
                    },
                    {"mark-current"},
                    kNoVisible},
        FailureCase{"MarkWhenTheVisibleScriptNamesNoProject",
                    [](OVSessionWorld& world) {
                      started(world);
                      world.setVisibleScript(R"({"url": ""})");
                    },
                    {"mark-current"},
                    kNoVisible},
        FailureCase{"MarkWhenTheVisibleScriptShowsAnotherProject",
                    [](OVSessionWorld& world) {
                      started(world);
                      // The id is the second query parameter, so finding B needs more than reading
                      // what follows the question mark. B then differs from the head A.
                      world.setVisibleScript(R"({"url": "things:///show?x=1&id=B"})");
                    },
                    {"mark-current"},
                    kOtherVisible},
        FailureCase{"MarkWhenTheVisibleScriptFails",
                    [](OVSessionWorld& world) {
                      started(world);
                      // The script's own message becomes the error, without its trailing newline.
                      world.setVisibleScript("", 1, "Things is not running.\n");
                    },
                    {"mark-current"},
                    "Things is not running."},
        FailureCase{"SkipWithoutRecord", [](OVSessionWorld&) {}, {"skip"}, kEmptyQueue},
        FailureCase{"SkipOnEmptyQueue",
                    [](OVSessionWorld& world) {
                      // The wrong-typed skip_counts does not change the outcome: the empty queue
                      // decides the refusal.
                      world.writeSession(Json{{"queue", Json::array()}, {"skip_counts", 3}});
                    },
                    {"skip"},
                    kEmptyQueue},
        FailureCase{"SkipWithNonTextHead",
                    [](OVSessionWorld& world) {
                      world.writeSession(Json{{"queue", {{{"id", "A"}}}}});
                    },
                    {"skip"},
                    kEmptyQueue},
        FailureCase{"UndoWithoutRecord", [](OVSessionWorld&) {}, {"undo"}, kNothingToUndo},
        FailureCase{"UndoWithoutReviewedProject",
                    [](OVSessionWorld& world) {
                      // Undo needs both ids. An event id beside an empty project id is not enough,
                      // even with A still queued.
                      world.writeSession(Json{{"queue", {"A"}},
                                              {"last_review_event_id", "e1"},
                                              {"last_review_project_id", ""}});
                    },
                    {"undo"},
                    kNothingToUndo},
        FailureCase{"UndoWithWrongTypedEventID",
                    [](OVSessionWorld& world) {
                      world.writeSession(
                          Json{{"last_review_event_id", 12}, {"last_review_project_id", "A"}});
                    },
                    {"undo"},
                    kNothingToUndo},
        FailureCase{
            "OpenCurrentWithoutRecord", [](OVSessionWorld&) {}, {"open-current"}, kEmptyQueue},
        FailureCase{"OpenCurrentOnEmptyQueue",
                    [](OVSessionWorld& world) {
                      world.writeSession(Json{{"queue", Json::array()}});
                    },
                    {"open-current"},
                    kEmptyQueue},
        FailureCase{"OpenCurrentWhenNothingHandlesThingsURLs",
                    [](OVSessionWorld& world) {
                      started(world);
                      // This world has no handler registered for things: URLs, so with the
                      // variable unset the attempt to open one is refused.
                      world.env["ORVANTA_NO_OPEN"] = std::nullopt;
                    },
                    {"open-current"},
                    "Could not open the review project in Things."},
        FailureCase{"StartWhenTheScanCannotReadItsFixture",
                    [](OVSessionWorld& world) {
                      started(world);
                      // The walk started just before gives the failing start a record and a
                      // snapshot to preserve.
                      world.env["ORVANTA_SNAPSHOT_FIXTURE"] = world.root + "/missing.json";
                    },
                    {"start"},
                    ""},
        FailureCase{"RefreshWhenTheScanOutputIsNotJSON",
                    [](OVSessionWorld& world) {
                      started(world);
                      // The cut-off JSON makes the scan fail. A refresh replaces the queue, so the
                      // old one must not be given up before the scan has succeeded.
                      world.writeFile(world.fixturePath, "{\"projects\": [");
                    },
                    {"start", "--refresh"},
                    ""}),
    [](const testing::TestParamInfo<FailureCase>& row) { return row.param.name; });

// The script is set to fail, so a mark that consulted it would be refused. The second mark also
// shows that the flag is recognised behind another argument.
TEST(SessionFailure, MarkingUnverifiedNeverAsksThings) {
  OVSessionWorld world;
  world.setProjectIDs({"A", "B"});
  world.ok({"start"});
  world.setVisibleScript("", 1, "must not run");
  EXPECT_EQ(world.ok({"mark-current", "--no-verify"})["reviewed_project_id"], "A");
  EXPECT_EQ(world.ok({"mark-current", "B", "--no-verify"})["reviewed_project_id"], "B");
  EXPECT_FALSE(world.visibleScriptRan());
}

// Writing session.json fails while everything else can still be written: the process may
// create files of at most 1 KiB, and the record carries a longer key of its own.
class SessionWriteFailure : public testing::Test {
 protected:
  // The record has to exceed 1024 bytes whatever the command changes. The 2048 characters ensure
  // that, because these commands keep keys they do not know; start --refresh would drop the key
  // and write a short record.
  void SetUp() override {
    world.setProjects({OVSessionWorld::project("A", "A"), OVSessionWorld::project("B", "B")});
    world.ok({"start"});
    Json record = world.session();
    record["panel_note"] = std::string(2048, 'x');
    world.writeSession(record);
  }

  OVRunResult limited(const std::vector<std::string>& args) const {
    // Writing past the limit raises SIGXFSZ, which by default kills the process. The shell ignores
    // it, and an ignored signal stays ignored across exec, so the program gets a failed write it
    // can report. The second sh fills $0, which makes the program's path the first word of $@.
    std::vector<std::string> argv = {"sh", "-c", "trap '' XFSZ; exec prlimit --fsize=1024 \"$@\"",
                                     "sh", OVOrvantaPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return world.run(argv);
  }

  OVSessionWorld world;
};

// One world serves all three commands in turn; each failure leaves the record as the next command
// needs it.
TEST_F(SessionWriteFailure, RecordStaysAsItWasForEveryCommand) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"start"}, {"skip"}, {"stop"}}) {
    SCOPED_TRACE(args[0]);
    const auto before = world.storedFiles();
    OVRunResult run = limited(args);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.json["ok"], false);
    EXPECT_NE(run.json.value("error", "").find("session.json"), std::string::npos) << run.out;
    EXPECT_EQ(world.storedFiles(), before);
  }
  // A temporary file left behind by a failed write would appear here as an extra name.
  EXPECT_EQ(world.namesIn(world.localRoot),
            (std::vector<std::string>{"event-cache.bin", "outbox", "session.json", "session.lock",
                                      "snapshot.json"}));
}

// A mark logs its reviewed event before it rewrites the record. A failure between the two leaves
// one event in the log and A still at the head.
TEST_F(SessionWriteFailure, FailedMarkKeepsItsEventAndLeavesTheProjectAtTheHead) {
  const std::string before = world.readFile(world.sessionPath());
  OVRunResult run = limited({"mark-current", "--no-verify"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.json.value("error", "").find("session.json"), std::string::npos) << run.out;
  EXPECT_EQ(world.readFile(world.sessionPath()), before);
  ASSERT_EQ(world.eventsOfType("reviewed").size(), 1u);

  // Marking again records a second review of the same project.
  EXPECT_EQ(world.ok({"mark-current", "--no-verify"})["reviewed_project_id"], "A");
  ASSERT_EQ(world.eventsOfType("reviewed").size(), 2u);
  for (const Json& event : world.eventsOfType("reviewed")) EXPECT_EQ(event["project_id"], "A");
}

// Undo also logs its event first and clears the undo ids with the rewrite of the record. When that
// rewrite fails the ids remain, so undo can be repeated and logs a second event.
TEST_F(SessionWriteFailure, FailedUndoKeepsItsEventAndTheUndoInformation) {
  world.ok({"mark-current", "--no-verify"});
  const std::string before = world.readFile(world.sessionPath());
  OVRunResult run = limited({"undo"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(world.readFile(world.sessionPath()), before);
  ASSERT_EQ(world.eventsOfType("review_undone").size(), 1u);
  // The review no longer counts, so A is due again; the record still names it for undo.
  EXPECT_EQ(world.ok({"due"})["due_project_count"], 2);
  world.ok({"undo"});
  EXPECT_EQ(world.eventsOfType("review_undone").size(), 2u);
}

}  // namespace
