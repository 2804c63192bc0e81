// Project settings end to end: interval, category, exclude and include through the real
// executable, checking what is printed and which events are left in the log.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/expect_json.h"
#include "tests/support/world.h"

namespace {

// Passed as ORVANTA_NOW, so the timestamp of a recorded event can be compared exactly.
const char* kNow = "2024-05-01T09:30:00.000Z";
// The same message is expected for numbers out of range and for text that is no number.
const char* kRangeError = "Review interval must be between 1 and 3650 days.";

// Runs one command in a fresh world and returns the run with the events it left.
struct Outcome {
  OVRunResult run;
  std::vector<Json> events;
  std::vector<std::string> outbox;
};

// The world and its folder vanish on return, so everything the test checks is copied into the
// outcome first. The last check holds for each command run this way: a settings command must not
// create a session file.
Outcome runAlone(const std::vector<std::string>& args) {
  OVTestWorld world;
  world.env["ORVANTA_NOW"] = kNow;
  Outcome outcome;
  outcome.run = world.orvanta(args);
  outcome.events = world.sharedEvents();
  outcome.outbox = world.namesIn(world.outboxRoot);
  EXPECT_FALSE(std::filesystem::exists(world.localRoot + "/session.json"));
  return outcome;
}

// The one event a successful settings command appends, with the result's event id.
void expectOneEvent(const Outcome& outcome, const std::string& projectID, const std::string& type,
                    const Json& detail) {
  // Guards the access to the first event. A failed ASSERT leaves only this helper, not the test
  // that called it.
  ASSERT_EQ(outcome.events.size(), 1u);
  EXPECT_TRUE(outcome.outbox.empty());
  const Json& event = outcome.events[0];
  // The expected event is compared as a whole, so a surplus key fails as well as a missing one.
  // The device id differs between machines and is therefore copied from the event itself; the last
  // line of the helper checks that it is not empty.
  Json expected = {{"schema_version", 1},
                   {"event_id", outcome.run.json.value("event_id", "?")},
                   {"event_type", type},
                   {"timestamp", kNow},
                   {"device_id", event.value("device_id", "")}};
  // An empty id or a null detail means that the key must be absent, not that it is stored empty.
  if (!projectID.empty()) expected["project_id"] = projectID;
  if (!detail.is_null()) expected["detail"] = detail;
  EXPECT_EQ(event, expected);
  EXPECT_FALSE(event.value("device_id", "").empty());
}

TEST(Settings, IntervalRecordsDaysReasonAndSource) {
  struct Case {
    std::vector<std::string> args;
    int64_t days;
    Json detail;
  };
  // Covers both limits, 1 and 3650, and the lenient reading of the number: " 14days" counts as 14
  // and "+21" as 21. A blank reason is left out, a blank source falls back to "manual", and
  // arguments after the source are ignored. "--refresh" is no option here but plain reason text.
  const Case cases[] = {
      {{"interval", "P1", "14"}, 14, {{"days", 14}, {"source", "manual"}}},
      {{"interval", "P1", "1"}, 1, {{"days", 1}, {"source", "manual"}}},
      {{"interval", "P1", "3650"}, 3650, {{"days", 3650}, {"source", "manual"}}},
      {{"interval", "P1", " 14days"}, 14, {{"days", 14}, {"source", "manual"}}},
      {{"interval", "P1", "+21"}, 21, {{"days", 21}, {"source", "manual"}}},
      {{"interval", "P1", "30", "  Busy season \n"},
       30,
       {{"days", 30}, {"reason", "Busy season"}, {"source", "manual"}}},
      {{"interval", "P1", "30", " \t\n "}, 30, {{"days", 30}, {"source", "manual"}}},
      {{"interval", "P1", "30", "", "  review_window\n"},
       30,
       {{"days", 30}, {"source", "review_window"}}},
      {{"interval", "P1", "30", "Why", "   "},
       30,
       {{"days", 30}, {"reason", "Why"}, {"source", "manual"}}},
      {{"interval", "P1", "30", "Why", "cli", "ignored", "also ignored"},
       30,
       {{"days", 30}, {"reason", "Why"}, {"source", "cli"}}},
      {{"interval", "P1", "30", "--refresh"},
       30,
       {{"days", 30}, {"reason", "--refresh"}, {"source", "manual"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome outcome = runAlone(c.args);
    // Has to pass before the lines below, because `value` throws on anything but a JSON object.
    ASSERT_TRUE(OVPrintedOneObject(outcome.run));
    EXPECT_EQ(outcome.run.status, 0);
    // The event id is taken from the output, so this comparison only demands that one is there.
    // `expectOneEvent` then ties it to the stored event.
    EXPECT_EQ(outcome.run.json, (Json{{"ok", true},
                                      {"project_id", "P1"},
                                      {"interval_days", c.days},
                                      {"event_id", outcome.run.json.value("event_id", "?")}}));
    // The JSON library treats 14 and 14.0 as equal, so the comparison above would accept a
    // floating-point number.
    EXPECT_TRUE(outcome.run.json["interval_days"].is_number_integer());
    expectOneEvent(outcome, "P1", "interval_changed", c.detail);
  }
}

TEST(Settings, IntervalOutOfRangeRecordsNothing) {
  // 0 and 3651 lie just outside the limits, and the twenty-digit numbers do not fit into 64 bits.
  // 4294967311 is 2^32 + 15: cut down to 32 bits it would become 15 and wrongly pass as a valid
  // interval.
  for (const char* days : {"0", "-1", "-14", "3651", "two", "", "  ", "99999999999999999999",
                           "-99999999999999999999", "4294967311"}) {
    SCOPED_TRACE(days);
    // Reason and source are valid, so the days alone can cause the failure.
    Outcome outcome = runAlone({"interval", "P1", days, "reason", "source"});
    EXPECT_TRUE(OVFailedWith(outcome.run, kRangeError));
    EXPECT_TRUE(outcome.events.empty());
    EXPECT_TRUE(outcome.outbox.empty());
  }
}

TEST(Settings, CategoryIsTrimmedOrRemoved) {
  struct Case {
    std::string category;
    Json printed;  // the result's category: text or null
  };
  // Only the ends are trimmed: "Home and garden" keeps its inner spaces. Text that is blank after
  // trimming means removal, so the printed category is null.
  const Case cases[] = {
      {"financial", "financial"},
      {"  financial \n", "financial"},
      {"Home and garden", "Home and garden"},
      {"", nullptr},
      {" \t\r\n ", nullptr},
      // Unicode white space: no-break spaces, the line separator, an ideographic space.
      {"\u00a0financial\u00a0", "financial"},
      {"\u2028health\u3000", "health"},
      {"\u00a0", nullptr},
  };
  for (const Case& c : cases) {
    // The brackets make leading and trailing white space visible in a failure message.
    SCOPED_TRACE("[" + c.category + "]");
    Outcome outcome = runAlone({"category", "P1", c.category});
    ASSERT_TRUE(OVPrintedOneObject(outcome.run));
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(outcome.run.json, (Json{{"ok", true},
                                      {"project_id", "P1"},
                                      {"category", c.printed},
                                      {"event_id", outcome.run.json.value("event_id", "?")}}));
    if (c.printed.is_null()) {
      // A removal is an event type of its own and carries no detail; the null pointer turns into a
      // JSON null, which `expectOneEvent` reads that way.
      expectOneEvent(outcome, "P1", "category_removed", nullptr);
    } else {
      expectOneEvent(outcome, "P1", "category_confirmed", {{"category", c.printed}});
    }
  }
}

TEST(Settings, ExcludeThenIncludeAppendTwoEvents) {
  OVTestWorld world;
  world.env["ORVANTA_NOW"] = kNow;
  OVRunResult excluded = world.orvanta({"exclude", "P1"});
  // One minute later, so that sorting by timestamp puts the exclusion first whatever the two event
  // ids are.
  world.env["ORVANTA_NOW"] = "2024-05-01T09:31:00.000Z";
  // The surplus argument must be ignored, not rejected.
  OVRunResult included = world.orvanta({"include", "P1", "extra"});
  for (const OVRunResult* run : {&excluded, &included}) {
    ASSERT_TRUE(OVPrintedOneObject(*run));
    EXPECT_EQ(run->status, 0);
  }
  // A JSON boolean, not a number that reads as one.
  EXPECT_EQ(excluded.json, (Json{{"ok", true},
                                 {"project_id", "P1"},
                                 {"excluded", true},
                                 {"event_id", excluded.json.value("event_id", "?")}}));
  EXPECT_TRUE(excluded.json["excluded"].is_boolean());
  EXPECT_EQ(included.json["excluded"], false);
  EXPECT_TRUE(included.json["excluded"].is_boolean());

  // Both commands ran in the same world, so the second event must have been added without
  // replacing the first.
  std::vector<Json> events = world.allEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["event_type"], "excluded");
  EXPECT_EQ(events[0]["event_id"], excluded.json["event_id"]);
  EXPECT_EQ(events[1]["event_type"], "included");
  EXPECT_EQ(events[1]["event_id"], included.json["event_id"]);
  for (const Json& event : events) {
    EXPECT_EQ(event["project_id"], "P1");
    EXPECT_FALSE(event.contains("detail"));
  }
}

// An empty id still counts as a given argument: the command succeeds and prints the id as "",
// while the stored event has no `project_id` key at all.
TEST(Settings, EmptyProjectIDIsStoredWithoutOne) {
  struct Case {
    std::vector<std::string> args;
    const char* type;
  };
  const Case cases[] = {
      {{"interval", "", "14"}, "interval_changed"},
      {{"category", "", "x"}, "category_confirmed"},
      {{"exclude", ""}, "excluded"},
      {{"include", ""}, "included"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Outcome outcome = runAlone(c.args);
    ASSERT_TRUE(OVPrintedOneObject(outcome.run));
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(outcome.run.json["project_id"], "");
    ASSERT_EQ(outcome.events.size(), 1u);
    EXPECT_EQ(outcome.events[0]["event_type"], c.type);
    EXPECT_FALSE(outcome.events[0].contains("project_id"));
  }
}

TEST(Settings, MissingArgumentsAreUsageFailuresAndRecordNothing) {
  // Besides missing arguments, this covers command names in the wrong case, which must not be
  // recognised. {"category", "P1"} is a usage failure, whereas an explicit empty category is a
  // valid removal.
  const std::vector<std::vector<std::string>> cases = {
      {"interval"}, {"interval", "P1"},       {"category"},      {"category", "P1"}, {"exclude"},
      {"include"},  {"Interval", "P1", "14"}, {"EXCLUDE", "P1"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Outcome outcome = runAlone(args);
    ASSERT_TRUE(OVPrintedOneObject(outcome.run));
    EXPECT_EQ(outcome.run.status, 1);
    EXPECT_EQ(outcome.run.json["ok"], false);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the rest of the usage text open.
    EXPECT_EQ(outcome.run.json["error"].get<std::string>().rfind("Usage: Orvanta ", 0), 0u);
    EXPECT_TRUE(outcome.events.empty());
  }
}

TEST(Settings, AppendFailureIsPrintedAndNothingRecorded) {
  OVTestWorld world;
  // A regular file where the local root should be: the outbox cannot be written.
  world.writeFile(world.localRoot, "not a folder");
  // The arguments are valid, so the failure can only come from storing the event. One world serves
  // all three commands, since none of them may change it.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"interval", "P1", "14"}, {"category", "P1", "x"}, {"exclude", "P1"}}) {
    SCOPED_TRACE(args[0]);
    OVRunResult run = world.orvanta(args);
    ASSERT_TRUE(OVPrintedOneObject(run));
    EXPECT_EQ(run.status, 1);
    // Exactly `ok` and `error`: no event id may be printed for an event that was not stored. The
    // wording of the error is left open.
    EXPECT_EQ(run.json.size(), 2u);
    EXPECT_EQ(run.json["ok"], false);
    EXPECT_FALSE(run.json.value("error", "").empty());
  }
  // The outbox cannot exist below a regular file, so the shared folder is the only place left to
  // check.
  EXPECT_TRUE(world.sharedEvents().empty());
}

}  // namespace
