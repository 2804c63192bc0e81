// The walk's view: what every face shows for each kind of session response.
#include "session/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the response table: a session response as JSON text, then the state, title, detail
// text and controls the view must derive from it. Each row runs against the same snapshot and the
// same instant, so a difference in the outcome comes from the response alone.
struct ViewCase {
  const char* name;
  const char* response;
  OVWalkState state;
  std::string title;
  std::string detail;
  // Expected canReview, canSkip and canSetInterval, in that order. Rows fill them by position, and
  // since all three are bool, a swapped pair still compiles.
  bool review, skip, interval;
};

// Built so that filtering and sorting both show: the completed to-do must drop out, and Water, due
// before the tests' fixed instant, must move ahead of Buy seeds although it is stored last.
// Responses reach this project through the id "A".
const Json kWalkSnapshot = Json::parse(R"({"projects":[
  {"id":"A","name":"Garden","children":[
    {"title":"Buy seeds","status":"open"},
    {"title":"Done thing","status":"completed"},
    {"title":"Water","status":"open","due_date":"2024-05-01T00:00:00.000Z"}]}]})");

// The instantiation prefix makes this suite "Responses/WalkView", so the plain WalkView tests
// further down, which don't use this fixture, form a separate suite.
class WalkView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(WalkView, ShowsWhatTheResponseMeans) {
  const ViewCase& c = GetParam();
  // The instant is fixed so that results which depend on due dates don't change with the day the
  // test runs.
  const OVWalkView view = OVViewOfWalk(Json::parse(c.response), kWalkSnapshot, nullptr,
                                       *OVDateFromText("2024-05-14T10:00:00.000Z"));
  EXPECT_EQ(view.state, c.state);
  EXPECT_EQ(view.title, c.title);
  EXPECT_EQ(view.detail(), c.detail);
  EXPECT_EQ(view.canReview, c.review);
  EXPECT_EQ(view.canSkip, c.skip);
  EXPECT_EQ(view.canSetInterval, c.interval);
  // Only a project under review lists to-dos and an interval.
  if (c.state != OVWalkState::Project) {
    // Both stopped rows still carry current project "A", which has open to-dos in the snapshot, so
    // this proves that the state, not a missing project, keeps the list empty.
    EXPECT_TRUE(view.todos.empty());
    EXPECT_EQ(view.intervalText(), "");
  }
}

// The rows show how the state is chosen. With projects remaining, a false or 0 "active" gives
// Stopped even when "current" is present; an active response with only "project_id" gives
// Unresolved; nothing remaining gives Complete. "active" may be a bool or a number, and the text
// "2" still counts as two remaining, while an unusable name becomes "Untitled Project" and a
// health value that is not a list adds no bullets. Each row's name becomes part of a test name, so
// it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Responses, WalkView,
    ::testing::Values(
        ViewCase{"project_with_health",
                 R"({"ok":true,"active":1,"remaining":3,"current":{"id":"A","name":"Garden",
                     "interval_days":14,"health":["No next step","Overdue to-dos"]}})",
                 OVWalkState::Project, "Garden",
                 "3 projects remaining\n\n\u2022 No next step\n\u2022 Overdue to-dos", true, true,
                 true},
        ViewCase{"one_left_no_health",
                 R"({"ok":true,"active":true,"remaining":1,"current":{"id":"A","name":"Garden"}})",
                 OVWalkState::Project, "Garden", "1 project remaining", true, true, true},
        ViewCase{"wrong_types_read_as_absent",
                 R"({"ok":true,"active":1,"remaining":"2","current":{"id":5,"name":[],
                     "interval_days":"x","health":{"a":1}}})",
                 OVWalkState::Project, "Untitled Project", "2 projects remaining", true, true,
                 true},
        ViewCase{
            "queue_complete",
            R"({"ok":true,"active":false,"message":"Review queue is complete.","remaining":0})",
            OVWalkState::Complete, "Review complete", "No projects remain in this review session.",
            false, false, false},
        // Projects remain: never "No projects remain".
        ViewCase{"unresolved_head",
                 R"({"ok":true,"active":true,"remaining":2,"project_id":"gone"})",
                 OVWalkState::Unresolved, "gone",
                 "2 projects remaining\n\n\u2022 This project is not in the last scan.", false,
                 true, false},
        ViewCase{"stopped_active_0",
                 R"({"ok":true,"active":0,"remaining":2,"current":{"id":"A","name":"Garden"}})",
                 OVWalkState::Stopped, "Review stopped",
                 "2 projects remaining\n\nThe review was stopped. Start it again to go on.", false,
                 false, false},
        ViewCase{"stopped_active_false",
                 R"({"ok":true,"active":false,"remaining":5,"current":{"id":"A"}})",
                 OVWalkState::Stopped, "Review stopped",
                 "5 projects remaining\n\nThe review was stopped. Start it again to go on.", false,
                 false, false}),
    [](const ::testing::TestParamInfo<ViewCase>& row) { return std::string(row.param.name); });

TEST(WalkView, AProjectListsItsOpenToDosAndItsInterval) {
  const Json response =
      Json::parse(R"({"ok":true,"active":1,"remaining":1,"current":{"id":"A","name":"Garden"}})");
  const OVWalkView view =
      OVViewOfWalk(response, kWalkSnapshot, nullptr, *OVDateFromText("2024-05-14T10:00:00.000Z"));
  // The overdue one first.
  ASSERT_EQ(view.todos.size(), 2u);
  EXPECT_EQ(view.todos[0].title, "Water");
  // Due 1 May against an instant of 14 May.
  EXPECT_TRUE(view.todos[0].overdue);
  EXPECT_EQ(view.todos[1].title, "Buy seeds");
  // The response has no "interval_days", so 7 is the view's default.
  EXPECT_EQ(view.intervalText(), "Review again every: 7 days");
  EXPECT_FALSE(view.unshowable);
  EXPECT_TRUE(view.canShowAgain);
}

// A project the source cannot show is still reviewed from any face: with the notice, and
// without offering to show it again.
TEST(WalkView, AProjectTheSourceCannotShowCanStillBeReviewed) {
  const Json response =
      Json::parse(R"({"ok":true,"active":1,"remaining":2,"current":{"id":"A","name":"G"}})");
  // The predicate refuses only "A", the current project.
  const OVWalkView view = OVViewOfWalk(
      response, kWalkSnapshot, [](const std::string& id) { return id != "A"; },
      *OVDateFromText("2024-05-14T10:00:00.000Z"));
  EXPECT_TRUE(view.unshowable);
  EXPECT_TRUE(view.canReview);
  EXPECT_FALSE(view.canShowAgain);
  // Matches only a fragment, so the rest of the notice can be reworded without breaking this test.
  EXPECT_NE(view.unshowableNotice.find("Reviewed marks it."), std::string::npos);
}

// What was done since the last review: completed after it, latest first; nothing before the
// first review. A request's reason follows the health signals.
TEST(WalkView, DoneSinceTheLastReviewAndTheRequestsReason) {
  // With the last review on 5 May, Old (1 May) falls before it and is left out. Sanded (10 May)
  // and Painted (12 May) are stored oldest first, so the expected order requires a sort.
  const Json snapshot = Json::parse(R"({"projects":[{"id":"A","name":"G","children":[
    {"title":"Old","status":"completed","completion_date":"2024-05-01T00:00:00Z"},
    {"title":"Sanded","status":"completed","completion_date":"2024-05-10T00:00:00Z"},
    {"title":"Painted","status":"completed","completion_date":"2024-05-12T00:00:00Z"},
    {"title":"Open","status":"open"}]}]})");
  const Json response = Json::parse(
      R"({"ok":true,"active":1,"remaining":1,"current":{"id":"A","name":"G","health":["Review requested"]}})");
  const OVInstant now = *OVDateFromText("2024-05-14T10:00:00.000Z");
  OVWalkContext context;
  context.state = {{"last_reviewed_at", "2024-05-05T00:00:00.000Z"},
                   {"review_request_reason", "Partner asked"}};
  OVWalkView view = OVViewOfWalk(response, snapshot, nullptr, now, context);
  EXPECT_EQ(view.doneSinceReview, (std::vector<std::string>{"Painted", "Sanded"}));
  EXPECT_EQ(view.notes,
            (std::vector<std::string>{"Review requested", "Requested because: Partner asked"}));
  // Snapshot and response stay the same, so the list empties because the state no longer has a
  // "last_reviewed_at" to compare with.
  context.state = Json::object();
  EXPECT_TRUE(OVViewOfWalk(response, snapshot, nullptr, now, context).doneSinceReview.empty());
}

TEST(WalkFacts, EachIsWrittenOnce) {
  // Pins both the values and their order; a change to the offered choices has to be repeated here.
  EXPECT_EQ(OVIntervalChoicesText(), "2, 3, 7, 14, 30, 60, 90");
  OVStoreError none;
  EXPECT_EQ(OVErrorText(nullptr), "The operation could not be completed.");
  // An error whose message is empty is treated like a null pointer.
  EXPECT_EQ(OVErrorText(&none), "The operation could not be completed.");
  none.message = "Refused.";
  EXPECT_EQ(OVErrorText(&none), "Refused.");
}

}  // namespace
