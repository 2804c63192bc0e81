/*
 * Pins health signals of a project to the exact instant or input at which they appear or go away.
 * The tables run through healthForProject of the fixture's store, whose clock stands at kNow, and
 * compare the whole signal list, so a surplus or misplaced text fails just as a wrong one does.
 * Dates come from fromNow, an offset in seconds from that same instant, which makes boundaries one
 * millisecond apart testable. The tag search and the to-do count are also called directly, without
 * a store.
 */
#include "planning/health.h"

#include <gtest/gtest.h>

#include "planning/planning_test_support.h"

namespace {

// The texts are written out here, so a changed wording in the rules fails these tests. They stand
// in the order in which the rules append them, and expected lists must keep it.
constexpr const char* kNoChildren = "No child to-dos";
constexpr const char* kNoOpen = "No open child to-dos";
constexpr const char* kNoActive = "No currently active next step";
constexpr const char* kDeadline = "Deadline within 14 days but no active next step";
constexpr const char* kStale = "Unchanged in Things for at least 90 days";
constexpr const char* kWaiting = "Waiting without a future start";
constexpr const char* kEmpty = "Empty project is at least 24 hours old";
constexpr const char* kSomeday = "Someday project";
constexpr const char* kFuture = "Future-start project";

// In seconds and as a double, so that 0.001 can be added to land one millisecond beside a
// boundary.
constexpr double kDay = 86400;

using HealthTest = OVPlanningTest;

struct HealthCase {
  const char* label;
  Json project;
  Json expected;
};

// Passes an empty review state, so everything expected comes from the project itself. EXPECT
// rather than ASSERT lets the rows after a failed one still run.
void expectSignals(const OVReviewStore& store, const std::vector<HealthCase>& cases) {
  for (const HealthCase& c : cases) {
    EXPECT_EQ(store.healthForProject(c.project, Json::object()), c.expected) << c.label;
  }
}

Json completedOnly() {
  return Json::array({{{"status", "completed"}}});
}
// One open to-do without a start, which is active at any instant. Rows use it to silence the to-do
// and next-step signals, so that the rule under test stands alone.
Json openStep() {
  return Json::array({{{"status", "open"}}});
}

// The age must be at least 86400 seconds: exactly one day passes, 86399.999 seconds does not. It
// matters only while `children` has no entries, so one completed to-do prevents the signal.
// Someday drops the missing next step but not the empty-project signal.
TEST_F(HealthTest, EmptyProjectSignalsAndTheTwentyFourHourBoundary) {
  const std::vector<HealthCase> cases = {
      {"created 30 hours ago",
       {{"creation_date", fromNow(-30 * 3600)}},
       {kNoChildren, kNoActive, kEmpty}},
      {"created exactly 24 hours ago",
       {{"creation_date", fromNow(-kDay)}},
       {kNoChildren, kNoActive, kEmpty}},
      {"created 1 ms short of 24 hours",
       {{"creation_date", fromNow(-kDay + 0.001)}},
       {kNoChildren, kNoActive}},
      {"created 23 hours ago", {{"creation_date", fromNow(-23 * 3600)}}, {kNoChildren, kNoActive}},
      {"no creation date", Json::object(), {kNoChildren, kNoActive}},
      {"empty children list is no to-dos",
       {{"children", Json::array()}, {"creation_date", fromNow(-2 * kDay)}},
       {kNoChildren, kNoActive, kEmpty}},
      {"completed to-dos are not empty",
       {{"children", completedOnly()}, {"creation_date", fromNow(-2 * kDay)}},
       {kNoOpen, kNoActive}},
      {"someday without to-dos",
       {{"is_someday", true}, {"creation_date", fromNow(-2 * kDay)}},
       {kNoChildren, kEmpty, kSomeday}},
  };
  expectSignals(store_, cases);
}

// A start at exactly now has begun. So a to-do starting at kNow is an active step, while a project
// starting at kNow gets no kFuture and still needs a next step. A start that can't be parsed
// counts as none. The row with an offset is the same instant: 14:00 at +02:00 is 12:00 UTC.
TEST_F(HealthTest, ActiveNextStepsAndStarts) {
  const std::vector<HealthCase> cases = {
      {"open to-do without a start", {{"children", openStep()}}, Json::array()},
      {"only open to-do starts tomorrow",
       {{"children", {{{"status", "open"}, {"activation_date", fromNow(kDay)}}}}},
       {kNoActive}},
      {"open to-do starting exactly now is active",
       {{"children", {{{"status", "open"}, {"activation_date", kNow}}}}},
       Json::array()},
      {"open to-do with an unparseable start is active",
       {{"children", {{{"status", "open"}, {"activation_date", "soon"}}}}},
       Json::array()},
      {"status other than exactly open",
       {{"children", {{{"status", "Open"}}}}},
       {kNoOpen, kNoActive}},
      {"project starting tomorrow", {{"activation_date", fromNow(kDay)}}, {kNoChildren, kFuture}},
      {"project starting 1 ms from now",
       {{"activation_date", fromNow(0.001)}},
       {kNoChildren, kFuture}},
      {"project starting exactly now is not in the future",
       {{"activation_date", kNow}},
       {kNoChildren, kNoActive}},
      {"same instant written with an offset",
       {{"activation_date", "2024-05-10T14:00:00+02:00"}},
       {kNoChildren, kNoActive}},
      {"someday and starting later",
       {{"is_someday", true}, {"activation_date", fromNow(kDay)}, {"children", openStep()}},
       {kSomeday, kFuture}},
  };
  expectSignals(store_, cases);
}

// The limit is inclusive: 1209600 seconds ahead still warns, 1209600.001 does not. A passed
// deadline gives a negative distance, -604800 for a week ago, and so falls under the limit too. An
// active step silences this signal; someday and a future start silence kNoActive alone.
TEST_F(HealthTest, DeadlineWithinFourteenDays) {
  const double fourteenDays = 1209600;
  const std::vector<HealthCase> cases = {
      {"exactly 14 days ahead",
       {{"children", completedOnly()}, {"due_date", fromNow(fourteenDays)}},
       {kNoOpen, kNoActive, kDeadline}},
      {"1 ms beyond 14 days",
       {{"children", completedOnly()}, {"due_date", fromNow(fourteenDays + 0.001)}},
       {kNoOpen, kNoActive}},
      {"one second beyond 14 days",
       {{"children", completedOnly()}, {"due_date", fromNow(fourteenDays + 1)}},
       {kNoOpen, kNoActive}},
      {"passed a week ago",
       {{"children", completedOnly()}, {"due_date", fromNow(-7 * kDay)}},
       {kNoOpen, kNoActive, kDeadline}},
      {"close deadline with an active step",
       {{"children", openStep()}, {"due_date", fromNow(kDay)}},
       Json::array()},
      {"someday is not exempt",
       {{"is_someday", true}, {"due_date", fromNow(kDay)}},
       {kNoChildren, kDeadline, kSomeday}},
      {"future start is not exempt",
       {{"activation_date", fromNow(kDay)}, {"due_date", fromNow(2 * kDay)}},
       {kNoChildren, kDeadline, kFuture}},
  };
  expectSignals(store_, cases);
}

// Every row has an active step and no other date, so the age of the last change alone decides
// between kStale and an empty list. The limit of 7776000 seconds, 90 times 86400, is inclusive.
TEST_F(HealthTest, UnchangedForNinetyDays) {
  const double ninetyDays = 7776000;
  const std::vector<HealthCase> cases = {
      {"modified exactly 90 days ago",
       {{"children", openStep()}, {"modification_date", fromNow(-ninetyDays)}},
       {kStale}},
      {"modified 1 ms short of 90 days",
       {{"children", openStep()}, {"modification_date", fromNow(-ninetyDays + 0.001)}},
       Json::array()},
      {"modified a year ago",
       {{"children", openStep()}, {"modification_date", fromNow(-365 * kDay)}},
       {kStale}},
  };
  expectSignals(store_, cases);
}

// The tag must match a whole piece between commas, so `Awaiting` does not count although it ends
// in the same letters. A start after now silences the signal; the to-dos have no say in it.
TEST_F(HealthTest, WaitingTag) {
  const std::vector<HealthCase> cases = {
      {"work and waiting", {{"children", openStep()}, {"tag_names", "work,waiting"}}, {kWaiting}},
      {"waiting regardless of to-dos",
       {{"tag_names", "Waiting"}},
       {kNoChildren, kNoActive, kWaiting}},
      {"waiting with a future start",
       {{"children", openStep()}, {"tag_names", "Waiting"}, {"activation_date", fromNow(kDay)}},
       {kFuture}},
      {"waiting starting exactly now",
       {{"children", openStep()}, {"tag_names", "Waiting"}, {"activation_date", kNow}},
       {kWaiting}},
      {"Awaiting is not Waiting",
       {{"children", openStep()}, {"tag_names", "Awaiting"}},
       Json::array()},
  };
  expectSignals(store_, cases);
}

// Read as dates, these texts would set off several rules: the deadline is about a day ahead, and
// the creation and last change are years old. A text without a time of day gives no date, so those
// rules are skipped.
TEST_F(HealthTest, DateOnlyTextsCountAsNoDates) {
  Json project = {{"creation_date", "2020-01-01"},
                  {"modification_date", "2020-01-01"},
                  {"due_date", "2024-05-11"},
                  {"activation_date", "2024-06-01"},
                  {"children", {{{"status", "open"}, {"activation_date", "2024-06-01"}}}}};
  // The to-do's date-only start is no start, so the to-do is an active step.
  EXPECT_EQ(store_.healthForProject(project, Json::object()), Json::array());
  // Without to-dos the empty-project and deadline rules could fire as well; that neither does
  // shows that their dates were dropped.
  project.erase("children");
  EXPECT_EQ(store_.healthForProject(project, Json::object()), Json({kNoChildren, kNoActive}));
}

// A member of the wrong type is treated as absent and not converted: `is_someday` as 1 or "true"
// is not someday. The list and its entries differ: `children` of a wrong type means no to-dos at
// all, while an entry that is not an object is counted and merely not open, hence kNoOpen instead
// of kNoChildren.
TEST_F(HealthTest, WrongTypesCountAsMissing) {
  const std::vector<HealthCase> cases = {
      {"project not an object", Json(42), {kNoChildren, kNoActive}},
      {"project null", Json(), {kNoChildren, kNoActive}},
      {"children not a list", {{"children", {{"status", "open"}}}}, {kNoChildren, kNoActive}},
      {"children a text", {{"children", "open"}}, {kNoChildren, kNoActive}},
      // Every entry of `children` is a to-do; without a status none of them is open.
      {"to-dos that are not objects",
       {{"children", {1, "open", nullptr, Json::array()}}},
       {kNoOpen, kNoActive}},
      {"one null to-do", {{"children", {nullptr}}}, {kNoOpen, kNoActive}},
      {"status not a text",
       {{"children", {{{"status", 1}}, {{"status", nullptr}}}}},
       {kNoOpen, kNoActive}},
      {"dates as numbers and nulls",
       {{"children", openStep()},
        {"due_date", 1715342400},
        {"modification_date", nullptr},
        {"activation_date", Json::array()},
        {"creation_date", 0}},
       Json::array()},
      {"is_someday as text", {{"children", openStep()}, {"is_someday", "true"}}, Json::array()},
      {"is_someday as number", {{"children", openStep()}, {"is_someday", 1}}, Json::array()},
      {"tag_names as a list",
       {{"children", openStep()}, {"tag_names", {"Waiting"}}},
       Json::array()},
      {"to-do start as a number is no start",
       {{"children", {{{"status", "open"}, {"activation_date", 99999999999}}}}},
       Json::array()},
  };
  expectSignals(store_, cases);
  // No signal depends on the rest of the review state, whatever it holds.
  Json project = {{"children", openStep()}};
  EXPECT_EQ(store_.healthForProject(project, {{"excluded", true}, {"last_reviewed_at", 5}}),
            Json::array());
}

// An open review request is the one signal that comes from the state, and it leads the list.
TEST_F(HealthTest, OpenReviewRequestComesFirst) {
  // Gives three signals on its own, so the rows show both that a request goes in front of them and
  // that a state without a valid request adds nothing.
  const Json empty = {{"creation_date", fromNow(-2 * kDay)}};
  struct Case {
    const char* label;
    Json project;
    Json state;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"request on a healthy project",
       {{"children", openStep()}},
       {{"review_requested_at", kNow}, {"review_request_reason", "Partner asked"}},
       {"Review requested"}},
      {"request before the project's own signals",
       empty,
       {{"review_requested_at", kNow}},
       {"Review requested", kNoChildren, kNoActive, kEmpty}},
      {"no request", empty, {{"excluded", false}}, {kNoChildren, kNoActive, kEmpty}},
      {"an empty request time is none",
       empty,
       {{"review_requested_at", ""}},
       {kNoChildren, kNoActive, kEmpty}},
      {"a request time that is not a text is none",
       empty,
       {{"review_requested_at", 5}},
       {kNoChildren, kNoActive, kEmpty}},
      {"a reason alone is no request",
       empty,
       {{"review_request_reason", "Why"}},
       {kNoChildren, kNoActive, kEmpty}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store_.healthForProject(c.project, c.state), c.expected) << c.label;
  }
}

// The text is cut at commas and each piece is trimmed and compared whole, so a tag with a comma
// inside can't be found. Trimming takes Unicode white space such as the no-break space, and the
// comparison ignores case beyond ASCII, as with the accented capitals.
TEST(HasTag, MatchesWholeTrimmedPiecesWithoutRegardToCase) {
  struct Case {
    Json tagNames;
    const char* tag;
    bool expected;
  };
  const Case cases[] = {
      {" template , Work", "Template", true},
      {" template , Work", "Work", true},
      {"Templates", "Template", false},
      {"My Template", "Template", false},
      {"Awaiting", "Waiting", false},
      {"work,waiting", "Waiting", true},
      {"WAITING", "Waiting", true},
      {"\n\tWaiting\r\n,", "Waiting", true},
      {"\u00a0Template\u00a0", "Template", true},  // no-break spaces
      {"work,\u3000Waiting\u2028", "Waiting", true},
      {"\u200bWaiting", "Waiting", false},  // a zero-width space is no white space
      {"Wait,ing", "Waiting", false},
      {",,  ,", "Waiting", false},
      {"", "Template", false},
      {"ÉTÉ, x", "été", true},
      {42, "Template", false},
      {Json::array({"Template"}), "Template", false},
      {nullptr, "Template", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OVHasTag({{"tag_names", c.tagNames}}, c.tag), c.expected)
        << c.tagNames.dump() << " / " << c.tag;
  }
  EXPECT_FALSE(OVHasTag(Json::object(), "Template"));
  EXPECT_FALSE(OVHasTag(Json("Template"), "Template"));
}

// Of six entries the first three are open. The third starts one millisecond after now, so two are
// active. The canceled one has a start in the past but drops out at the status check, and the text
// entry counts as a to-do only.
TEST(CountTodos, CountsToDosOpenOnesAndActiveSteps) {
  const OVInstant now = *OVDateFromText("2024-05-10T12:00:00.000Z");
  Json project = {{"children",
                   {{{"status", "open"}},
                    {{"status", "open"}, {"activation_date", "2024-05-10T12:00:00.000Z"}},
                    {{"status", "open"}, {"activation_date", "2024-05-10T12:00:00.001Z"}},
                    {{"status", "completed"}},
                    {{"status", "canceled"}, {"activation_date", "2024-01-01T00:00:00Z"}},
                    "not a to-do"}}};
  OVTodoCounts counts = OVCountTodos(project, now);
  EXPECT_EQ(counts.todos, 6);
  EXPECT_EQ(counts.open, 3);
  EXPECT_EQ(counts.activeSteps, 2);
}

}  // namespace
