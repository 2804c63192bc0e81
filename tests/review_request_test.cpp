// Review requests end to end: `request-review` and `withdraw-request` through the real
// executable, what they print and record, and what a request does to the due queue, the walk
// and the read-only insights.
#include <gtest/gtest.h>

#include "tests/session_world.h"
#include "tests/support/expect_json.h"

namespace {

const char* kUsage =
    "Usage: Orvanta scan|due|start [--refresh]|current|mark-current [--no-verify]|skip|stop|undo|"
    "interval PROJECT_ID DAYS [REASON] [SOURCE]|category PROJECT_ID CATEGORY|exclude PROJECT_ID|"
    "include PROJECT_ID|daily-check|export|sync-probe [LABEL]|sync-status|open-current";

struct RecordCase {
  std::vector<std::string> args;
  const char* type;
  Json detail;  // null: the event has none
  friend void PrintTo(const RecordCase& row, std::ostream* out) {
    *out << ::testing::PrintToString(row.args);
  }
};

class ReviewRequestRecords : public ::testing::TestWithParam<RecordCase> {};

// Both commands print the shape every per-project setting prints, and append one event; an id
// the snapshot does not know is recorded all the same.
TEST_P(ReviewRequestRecords, PrintOkTheEventAndTheProject) {
  const RecordCase& c = GetParam();
  OVSessionWorld world;
  OVRunResult run = world.orvanta(c.args);
  ASSERT_TRUE(OVPrintedOneObject(run));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.json, (Json{{"ok", true},
                            {"project_id", c.args[1]},
                            {"event_id", run.json.value("event_id", "?")}}));
  std::vector<Json> events = world.sharedEvents();
  ASSERT_EQ(events.size(), 1u);
  Json expected = {{"schema_version", 1},
                   {"event_id", run.json["event_id"]},
                   {"event_type", c.type},
                   {"timestamp", kSessionNow},
                   {"device_id", events[0].value("device_id", "")},
                   {"project_id", c.args[1]}};
  if (!c.detail.is_null()) expected["detail"] = c.detail;
  EXPECT_EQ(events[0], expected);
  EXPECT_TRUE(world.namesIn(world.outboxRoot).empty());
}

INSTANTIATE_TEST_SUITE_P(
    ReviewRequests, ReviewRequestRecords,
    ::testing::Values(
        RecordCase{{"request-review", "P1"}, "review_requested", nullptr},
        RecordCase{{"request-review", "P1", "  Partner asked \n"},
                   "review_requested",
                   {{"reason", "Partner asked"}}},
        RecordCase{{"request-review", "P1", " \t\n "}, "review_requested", nullptr},
        RecordCase{
            {"request-review", "P1", "Why", "ignored"}, "review_requested", {{"reason", "Why"}}},
        // A flag where the reason stands is the reason, as for every positional argument.
        RecordCase{
            {"request-review", "P1", "--refresh"}, "review_requested", {{"reason", "--refresh"}}},
        RecordCase{{"request-review", "not-in-things"}, "review_requested", nullptr},
        RecordCase{{"withdraw-request", "P1"}, "review_request_withdrawn", nullptr},
        RecordCase{{"withdraw-request", "P1", "extra"}, "review_request_withdrawn", nullptr}),
    [](const ::testing::TestParamInfo<RecordCase>& param) {
      return std::to_string(param.index) + "_" + (param.param.args[0][0] == 'r' ? "r" : "w");
    });

TEST(ReviewRequests, MissingOrEmptyProjectIsTheUsageFailure) {
  const std::vector<std::vector<std::string>> cases = {
      {"request-review"},   {"request-review", ""},   {"request-review", "", "Why"},
      {"withdraw-request"}, {"withdraw-request", ""}, {"Request-Review", "P1"},
      {"withdraw", "P1"},   {"request_review", "P1"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    OVSessionWorld world;
    EXPECT_TRUE(OVFailedWith(world.orvanta(args), kUsage));
    EXPECT_TRUE(world.allEvents().empty());
  }
}

std::vector<std::string> dueIDs(const Json& due) {
  std::vector<std::string> ids;
  for (const Json& item : due["due_projects"]) ids.push_back(item["id"]);
  return ids;
}

// A request makes a project due at once, whatever its interval; the walk takes it with the
// signal first on its health list; marking it reviewed answers the request.
TEST(ReviewRequests, RequestedProjectJoinsTheWalkUntilReviewed) {
  OVSessionWorld world;
  world.setProjectIDs({"A", "B"});
  world.ok({"start"});
  world.env["ORVANTA_NOW"] = "2024-05-15T09:01:00.000Z";
  world.ok({"mark-current", "--no-verify"});
  world.ok({"mark-current", "--no-verify"});
  world.env["ORVANTA_NOW"] = "2024-05-15T09:02:00.000Z";
  world.ok({"interval", "B", "90"});

  world.env["ORVANTA_NOW"] = "2024-05-16T09:00:00.000Z";
  EXPECT_EQ(world.ok({"due"})["due_project_count"], 0);
  world.ok({"request-review", "B", "Partner asked"});
  Json due = world.ok({"due"});
  EXPECT_EQ(dueIDs(due), std::vector<std::string>{"B"});
  EXPECT_EQ(due["due_projects"][0]["due_at"], "2024-05-16T09:00:00.000Z");
  EXPECT_EQ(due["due_projects"][0]["interval_days"], 90);
  EXPECT_EQ(due["due_projects"][0]["health"], Json({"Review requested"}));

  // The export shows the open request in the project's state.
  Json exported = world.ok({"export"});
  for (const Json& project : exported["projects"]) {
    if (project["id"] != "B") continue;
    EXPECT_EQ(project["state"]["review_requested_at"], "2024-05-16T09:00:00.000Z");
    EXPECT_EQ(project["state"]["review_request_reason"], "Partner asked");
    EXPECT_EQ(project["health"], Json({"Review requested"}));
  }

  world.env["ORVANTA_NOW"] = "2024-05-16T10:00:00.000Z";
  Json started = world.ok({"start"});
  EXPECT_EQ(started["remaining"], 1);
  EXPECT_EQ(started["current"]["id"], "B");
  EXPECT_EQ(started["current"]["health"], Json({"Review requested"}));
  Json marked = world.ok({"mark-current", "--no-verify"});
  EXPECT_EQ(marked["reviewed_project_id"], "B");
  EXPECT_EQ(world.ok({"due"})["due_project_count"], 0);

  // Undoing that review opens the request again.
  world.env["ORVANTA_NOW"] = "2024-05-16T10:01:00.000Z";
  world.ok({"undo"});
  EXPECT_EQ(dueIDs(world.ok({"due"})), std::vector<std::string>{"B"});
  world.env["ORVANTA_NOW"] = "2024-05-16T10:02:00.000Z";
  world.ok({"mark-current", "--no-verify"});

  world.env["ORVANTA_NOW"] = "2024-05-17T09:00:00.000Z";
  Json stats = world.ok({"stats"});
  EXPECT_EQ(stats["review_request_count"], 1);
  EXPECT_EQ(stats["answered_request_count"], 1);
  const Json history = world.ok({"history", "B"});
  std::vector<std::string> types;
  for (const Json& event : history["events"]) types.push_back(event["event_type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"project_discovered", "reviewed", "interval_changed",
                                             "review_requested", "reviewed", "review_undone",
                                             "reviewed"}));
}

// A withdrawal takes the project out of the queue again, back to its own due time; a request
// for an excluded project leaves it out.
TEST(ReviewRequests, WithdrawnOrExcludedStaysOut) {
  OVSessionWorld world;
  world.setProjectIDs({"A", "B"});
  world.ok({"start"});
  world.env["ORVANTA_NOW"] = "2024-05-15T09:01:00.000Z";
  world.ok({"mark-current", "--no-verify"});
  world.ok({"mark-current", "--no-verify"});
  world.ok({"exclude", "B"});

  world.env["ORVANTA_NOW"] = "2024-05-16T09:00:00.000Z";
  world.ok({"request-review", "A"});
  world.ok({"request-review", "B"});
  EXPECT_EQ(dueIDs(world.ok({"due"})), std::vector<std::string>{"A"});
  Json forecast = world.ok({"forecast", "7"});
  EXPECT_EQ(forecast["forecast"][0]["projects"][0]["id"], "A");

  world.env["ORVANTA_NOW"] = "2024-05-16T09:01:00.000Z";
  world.ok({"withdraw-request", "A"});
  EXPECT_EQ(world.ok({"due"})["due_project_count"], 0);
  // Back to its own due time: a week after its review, six days from now.
  forecast = world.ok({"forecast", "7"});
  EXPECT_EQ(forecast["forecast"][0]["project_count"], 0);
  EXPECT_EQ(forecast["forecast"][6]["projects"][0]["id"], "A");

  // Taken back into review, B comes with its request still open.
  world.ok({"include", "B"});
  EXPECT_EQ(dueIDs(world.ok({"due"})), std::vector<std::string>{"B"});
}

// A request for a project Things does not list yet takes effect once it appears: due from the
// request, not a week after its creation as a newly found project would be.
TEST(ReviewRequests, RequestForAnUnknownProjectWaitsForIt) {
  OVSessionWorld world;
  world.setProjectIDs({"A"});
  world.ok({"scan"});
  world.ok({"request-review", "NEW", "Set up with the accountant"});
  EXPECT_EQ(dueIDs(world.ok({"due"})), std::vector<std::string>{"A"});

  world.setProjects({OVSessionWorld::project("A", "Project A"),
                     Json{{"id", "NEW"},
                          {"name", "Survey"},
                          {"creation_date", kSessionNow},
                          {"children", Json::array({{{"status", "open"}}})}}});
  world.env["ORVANTA_NOW"] = "2024-05-15T10:00:00.000Z";
  Json due = world.ok({"due"});
  EXPECT_EQ(dueIDs(due), (std::vector<std::string>{"A", "NEW"}));
  EXPECT_EQ(due["due_projects"][1]["due_at"], kSessionNow);
  EXPECT_EQ(due["due_projects"][1]["health"], Json({"Review requested"}));
}

}  // namespace
