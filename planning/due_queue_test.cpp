/*
 * Runs the due queue end to end: a test builds a snapshot and an event list, passes both to
 * store_.dueProjectsFromSnapshot and checks the returned array. That call folds the events into
 * one state per project, drops projects that are not eligible or not yet due, sorts the rest and
 * renders them as JSON. The clock and the locale variables are inputs too and are read inside the
 * call, so at() and OVScopedEnv must come before it. Tests that do not call at() expect the clock
 * to stand at 2024-05-10T12:00 UTC.
 */
#include <gtest/gtest.h>

#include <iterator>

#include "planning/planning_test_support.h"

namespace {

using DueQueueTest = OVPlanningTest;

// A timestamp for events whose moment does not matter. A discovery without a first due date is due
// from its own timestamp, so discovering a project at this moment leaves it long overdue until a
// review takes over.
constexpr const char* kLongAgo = "2024-01-01T00:00:00.000Z";

// The innermost braces form an object and the pair around it a list, so children is an array
// holding one open to-do. That child keeps the missing-child and missing-next-step signals out of
// health, leaving it empty for an ordinary project.
Json project(const std::string& id, const std::string& name) {
  return {{"id", id}, {"name", name}, {"children", {{{"status", "open"}}}}};
}
// Whether a project is due depends on the clock at the time of the call, not on scanned_at, so the
// fixed scan time has no effect on due_at or overdue_days.
Json snapshotOf(const std::vector<Json>& projects) {
  return {{"projects", Json(projects)}, {"scanned_at", "2024-05-10T12:00:00.000Z"}};
}
// Keeps the queue's order, so comparing the result checks both membership and sorting. An id that
// is not a text makes get throw, which fails the test.
std::vector<std::string> idsOf(const Json& queue) {
  std::vector<std::string> ids;
  for (const Json& item : queue) ids.push_back(item["id"].get<std::string>());
  return ids;
}

// No interval event is given, so the default of 7 days applies: a review on 1 May at 09:00 is due
// again on 8 May at 09:00. The review also replaces the discovery's due time, which would
// otherwise make every case overdue.
TEST_F(DueQueueTest, ReviewedProjectIsDueOneIntervalLater) {
  const Json snapshot = snapshotOf({project("P", "Taxes")});
  const OVEventList events = {OVDiscovered("P", kLongAgo),
                              OVReviewed("P", "2024-05-01T09:00:00.000Z")};
  struct Case {
    const char* now;
    std::optional<int64_t> overdueDays;  // nothing: not due
  };
  // The pairs sit one millisecond either side of a boundary. A due time equal to now counts as
  // due, and overdue days are whole 24-hour periods rounded down: 23:59:59.999 late is still 0,
  // and exactly 24 hours late is 1.
  const Case cases[] = {
      {"2024-05-08T08:59:59.999Z", std::nullopt},
      {"2024-05-08T09:00:00.000Z", 0},
      {"2024-05-09T08:59:59.999Z", 0},
      {"2024-05-09T09:00:00.000Z", 1},
      {"2024-05-10T09:00:00.000Z", 2},
  };
  for (const Case& c : cases) {
    at(c.now);
    Json queue = store_.dueProjectsFromSnapshot(snapshot, events);
    if (!c.overdueDays) {
      // With nothing due the result is an empty array, not null, so callers can iterate over it
      // without a check.
      EXPECT_EQ(queue, Json::array()) << c.now;
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below index the first item and have nothing to
    // compare when the queue is empty.
    ASSERT_EQ(queue.size(), 1u) << c.now;
    EXPECT_EQ(queue[0]["due_at"], "2024-05-08T09:00:00.000Z") << c.now;
    EXPECT_EQ(queue[0]["overdue_days"], *c.overdueDays) << c.now;
  }
}

// Compares whole items, so an extra key fails as surely as a missing one. The first due times are
// a day apart, which fixes the order without help from category or name.
TEST_F(DueQueueTest, QueueItemHasExactlyTheTenKeys) {
  Json full = {{"id", "A"},          {"name", "Move house"}, {"area_name", "Home"},
               {"is_someday", true}, {"is_upcoming", true},  {"children", {{{"status", "open"}}}}};
  Json bare = {{"id", "B"}};
  // A value of the wrong type is treated as if it were missing. The children braces are one level
  // shallower than in project(), which makes an object instead of a list, so this project is
  // reported as having no child to-dos.
  Json wrongTypes = {{"id", "C"},           {"name", 7},        {"area_name", Json::array()},
                     {"is_someday", "yes"}, {"is_upcoming", 1}, {"children", {{"status", "open"}}}};
  // An empty name is still a text, so it is kept as it is; the untitled fallback is only for a
  // name that is missing or not a text.
  Json emptyName = {{"id", "D"}, {"name", ""}, {"children", {{{"status", "open"}}}}};
  const OVEventList events = {
      OVDiscovered("A", kLongAgo, "2024-05-01T00:00:00.000Z"),
      OVCategoryConfirmed("A", kLongAgo, "household"),
      OVDiscovered("B", kLongAgo, "2024-05-02T00:00:00.000Z"),
      OVDiscovered("C", kLongAgo, "2024-05-03T00:00:00.000Z"),
      OVDiscovered("D", kLongAgo, "2024-05-04T00:00:00.000Z"),
  };
  Json queue =
      store_.dueProjectsFromSnapshot(snapshotOf({full, bare, wrongTypes, emptyName}), events);
  // Now is noon on 10 May, so A, due at midnight on 1 May, is 9.5 days late and shows 9. Missing
  // category and area_name appear as null instead of being left out, which keeps the key set the
  // same for every item.
  Json expected = Json::array({
      {{"id", "A"},
       {"name", "Move house"},
       {"due_at", "2024-05-01T00:00:00.000Z"},
       {"overdue_days", 9},
       {"interval_days", 7},
       {"category", "household"},
       {"area_name", "Home"},
       {"is_someday", true},
       {"is_upcoming", true},
       {"health", {"Someday project"}}},
      {{"id", "B"},
       {"name", "Untitled Project"},
       {"due_at", "2024-05-02T00:00:00.000Z"},
       {"overdue_days", 8},
       {"interval_days", 7},
       {"category", nullptr},
       {"area_name", nullptr},
       {"is_someday", false},
       {"is_upcoming", false},
       {"health", {"No child to-dos", "No currently active next step"}}},
      {{"id", "C"},
       {"name", "Untitled Project"},
       {"due_at", "2024-05-03T00:00:00.000Z"},
       {"overdue_days", 7},
       {"interval_days", 7},
       {"category", nullptr},
       {"area_name", nullptr},
       {"is_someday", false},
       {"is_upcoming", false},
       {"health", {"No child to-dos", "No currently active next step"}}},
      {{"id", "D"},
       {"name", ""},
       {"due_at", "2024-05-04T00:00:00.000Z"},
       {"overdue_days", 6},
       {"interval_days", 7},
       {"category", nullptr},
       {"area_name", nullptr},
       {"is_someday", false},
       {"is_upcoming", false},
       {"health", Json::array()}},
  });
  EXPECT_EQ(queue, expected);
  // JSON equality treats 9 and 9.0 as equal, so the comparison above would accept a floating-point
  // number. The type has to be checked separately.
  EXPECT_TRUE(queue[0]["overdue_days"].is_number_integer());
  EXPECT_TRUE(queue[0]["interval_days"].is_number_integer());
}

// Every case gives a single project a different history while the clock stays put, so the events
// alone decide whether it is due and when.
TEST_F(DueQueueTest, DueTimeFromFirstDueOrLastReview) {
  struct Case {
    const char* label;
    OVEventList events;
    std::optional<std::string> dueAt;  // nothing: not due
  };
  // A review replaces the first due date in both directions. Reviewed on 1 May, the project is due
  // on 8 May although its first due date is in June; reviewed on 9 May, it waits until 16 May
  // although its first due date has passed. A state with no usable date is not due, rather than
  // due at once.
  const std::vector<Case> cases = {
      {"never reviewed, first due in the past",
       {OVDiscovered("P", kLongAgo, "2024-05-07T12:00:00.000Z")},
       "2024-05-07T12:00:00.000Z"},
      {"first due with an offset is written in UTC",
       {OVDiscovered("P", kLongAgo, "2024-05-07T14:00:00+02:00")},
       "2024-05-07T12:00:00.000Z"},
      {"first due exactly now",
       {OVDiscovered("P", kLongAgo, "2024-05-10T12:00:00.000Z")},
       "2024-05-10T12:00:00.000Z"},
      {"first due 1 ms from now",
       {OVDiscovered("P", kLongAgo, "2024-05-10T12:00:00.001Z")},
       std::nullopt},
      {"discovery without a first due date counts from its timestamp",
       {OVDiscovered("P", "2024-05-09T00:00:00.000Z")},
       "2024-05-09T00:00:00.000Z"},
      {"first due that does not parse", {OVDiscovered("P", kLongAgo, "2024-05-01")}, std::nullopt},
      // A foreign log's null or number is copied by the fold and, not being a time, not due.
      {"first due null", {OVDiscoveredJSON("P", kLongAgo, "null")}, std::nullopt},
      {"first due a number", {OVDiscoveredJSON("P", kLongAgo, "0")}, std::nullopt},
      {"review rules over a later first due date",
       {OVDiscovered("P", kLongAgo, "2024-06-01T00:00:00.000Z"),
        OVReviewed("P", "2024-05-01T09:00:00.000Z")},
       "2024-05-08T09:00:00.000Z"},
      {"review rules over an earlier first due date",
       {OVDiscovered("P", kLongAgo, "2024-05-01T00:00:00.000Z"),
        OVReviewed("P", "2024-05-09T00:00:00.000Z")},
       std::nullopt},
      {"never discovered", {}, std::nullopt},
      {"state without any due date", {OVTestEvent("review_undone", "P", kLongAgo)}, std::nullopt},
      {"excluded",
       {OVDiscovered("P", kLongAgo), OVTestEvent("excluded", "P", kLongAgo)},
       std::nullopt},
      {"included again keeps its old dates",
       {OVDiscovered("P", kLongAgo, "2024-05-01T00:00:00.000Z"),
        OVTestEvent("excluded", "P", "2024-05-02T00:00:00.000Z"),
        OVTestEvent("included", "P", "2024-05-03T00:00:00.000Z")},
       "2024-05-01T00:00:00.000Z"},
      {"events of another project", {OVDiscovered("Q", kLongAgo)}, std::nullopt},
  };
  const Json snapshot = snapshotOf({project("P", "Garden")});
  for (const Case& c : cases) {
    Json queue = store_.dueProjectsFromSnapshot(snapshot, c.events);
    if (!c.dueAt) {
      EXPECT_EQ(queue, Json::array()) << c.label;
    } else {
      ASSERT_EQ(queue.size(), 1u) << c.label;
      EXPECT_EQ(queue[0]["due_at"], *c.dueAt) << c.label;
    }
  }
}

// The interval changes one second after the review and still applies to it, because the due time
// is worked out from the folded state and not fixed when the review is logged. 1 April plus 30
// days is 1 May; the default 7 days would already have made the project due on 8 April, so the
// first check rules that out.
TEST_F(DueQueueTest, IntervalOfThirtyDays) {
  const Json snapshot = snapshotOf({project("P", "Car")});
  const OVEventList events = {OVDiscovered("P", kLongAgo),
                              OVReviewed("P", "2024-04-01T00:00:00.000Z"),
                              OVIntervalChanged("P", "2024-04-01T00:00:01.000Z", 30)};
  at("2024-04-30T23:59:59.999Z");
  EXPECT_EQ(store_.dueProjectsFromSnapshot(snapshot, events), Json::array());
  at("2024-05-01T00:00:00.000Z");
  Json queue = store_.dueProjectsFromSnapshot(snapshot, events);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0]["interval_days"], 30);
  EXPECT_EQ(queue[0]["due_at"], "2024-05-01T00:00:00.000Z");
}

// Tags are split at commas, trimmed and matched without regard to case, but as whole words:
// "tEMPLATE " is skipped while "Templates" stays. An id that is empty, missing or a number leaves
// the project out.
TEST_F(DueQueueTest, SkipsTemplatesAndProjectsWithoutID) {
  const Json snapshot = snapshotOf({
      {{"id", "T1"}, {"name", "a"}, {"tag_names", "Template"}},
      {{"id", "T2"}, {"name", "b"}, {"tag_names", "work, tEMPLATE "}},
      {{"id", ""}, {"name", "c"}},
      {{"name", "d"}},
      {{"id", 5}, {"name", "e"}},
      {{"id", "K"}, {"name", "f"}, {"tag_names", "Templates"}},
  });
  OVEventList events;
  // Discovers the ids that must be skipped as well, including the empty one and the number 5
  // written as text. Without these events those projects would be absent merely for having no due
  // time, and the test would prove nothing about the skipping.
  for (const char* id : {"T1", "T2", "", "5", "K"}) events.push_back(OVDiscovered(id, kLongAgo));
  EXPECT_EQ(idsOf(store_.dueProjectsFromSnapshot(snapshot, events)), std::vector<std::string>{"K"});
}

// The first listing wins. P and Q share a due time and have no category, so the name decides:
// "first" comes before "other".
TEST_F(DueQueueTest, ProjectListedTwiceIsQueuedOnce) {
  const Json snapshot =
      snapshotOf({project("P", "first"), project("Q", "other"), project("P", "again")});
  OVEventList events = {OVDiscovered("P", kLongAgo), OVDiscovered("Q", kLongAgo)};
  Json queue = store_.dueProjectsFromSnapshot(snapshot, events);
  EXPECT_EQ(idsOf(queue), (std::vector<std::string>{"P", "Q"}));
  EXPECT_EQ(queue[0]["name"], "first");
}

// Due time outweighs category, and category outweighs name. "a other" would lead by name but has
// rank 0, as do unknown and absent categories. Matching is case-sensitive, so "Financial" also
// ranks 0 and its name puts it last.
TEST_F(DueQueueTest, ReviewOrderByDueTimeCategoryRankThenName) {
  const std::string sameTime = "2024-05-01T00:00:00.000Z";
  const Json snapshot = snapshotOf({
      project("none", "b none"),
      project("household", "c household"),
      project("Financial", "zz capitalised"),
      project("financial", "d financial"),
      project("health", "e health"),
      project("job", "f job"),
      project("other", "a other"),
      project("earlier", "z earlier"),
  });
  OVEventList events;
  for (const char* id : {"none", "household", "Financial", "financial", "health", "job", "other"}) {
    events.push_back(OVDiscovered(id, kLongAgo, sameTime));
  }
  // One millisecond earlier is enough to come first, despite having no category and a name
  // starting with z.
  events.push_back(OVDiscovered("earlier", kLongAgo, "2024-04-30T23:59:59.999Z"));
  events.push_back(OVCategoryConfirmed("household", kLongAgo, "household"));
  events.push_back(OVCategoryConfirmed("Financial", kLongAgo, "Financial"));
  events.push_back(OVCategoryConfirmed("financial", kLongAgo, "financial"));
  events.push_back(OVCategoryConfirmed("health", kLongAgo, "health"));
  events.push_back(OVCategoryConfirmed("job", kLongAgo, "job_search"));
  events.push_back(OVCategoryConfirmed("other", kLongAgo, "errands"));
  EXPECT_EQ(idsOf(store_.dueProjectsFromSnapshot(snapshot, events)),
            (std::vector<std::string>{"earlier", "financial", "job", "health", "household", "other",
                                      "none", "Financial"}));
}

// With equal due times and no categories, only names decide. Comparing bytes would put "Beta"
// before "alpha" and reorder the three spellings of "same"; ignoring case makes those equal, and
// the stable sort then leaves them as the snapshot lists them.
TEST_F(DueQueueTest, NamesIgnoreCaseAndEqualNamesKeepSnapshotOrder) {
  const Json snapshot = snapshotOf({
      project("beta", "Beta"),
      project("same1", "Same"),
      project("alpha", "alpha"),
      project("same2", "same"),
      project("same3", "SAME"),
      project("untitled", "x"),
  });
  OVEventList events;
  for (const char* id : {"beta", "same1", "alpha", "same2", "same3", "untitled"}) {
    events.push_back(OVDiscovered(id, kLongAgo, "2024-05-01T00:00:00.000Z"));
  }
  EXPECT_EQ(idsOf(store_.dueProjectsFromSnapshot(snapshot, events)),
            (std::vector<std::string>{"alpha", "beta", "same1", "same2", "same3", "untitled"}));
}

TEST_F(DueQueueTest, NamesCollateInTheUsersLocale) {
  // Swedish sorts ö after z; most other languages sort it with o.
  const Json snapshot = snapshotOf({project("z", "zebra"), project("o", "öl")});
  const OVEventList events = {OVDiscovered("z", kLongAgo, "2024-05-01T00:00:00.000Z"),
                              OVDiscovered("o", kLongAgo, "2024-05-01T00:00:00.000Z")};
  using Env = std::map<std::string, std::optional<std::string>>;
  struct Case {
    const char* label;
    Env env;
    std::vector<std::string> expected;
  };
  // LC_ALL is consulted first, so cases that give it a value need not clear the others. The cases
  // relying on LANG or on nothing must unset the rest, or the machine's own settings would decide.
  // Codeset and modifier are cut off at the first dot or at sign, so "sv_SE.UTF-8@euro" becomes
  // "sv_SE".
  const std::vector<Case> cases = {
      {"LC_ALL sv", {{"LC_ALL", "sv_SE.UTF-8"}}, {"z", "o"}},
      {"LC_ALL sv with modifier", {{"LC_ALL", "sv_SE.UTF-8@euro"}}, {"z", "o"}},
      {"LC_ALL en", {{"LC_ALL", "en_US.UTF-8"}}, {"o", "z"}},
      {"LC_ALL C wins over LANG", {{"LC_ALL", "C"}, {"LANG", "sv_SE.UTF-8"}}, {"o", "z"}},
      {"LC_ALL POSIX", {{"LC_ALL", "POSIX"}}, {"o", "z"}},
      {"empty LC_ALL falls to LC_COLLATE",
       {{"LC_ALL", ""}, {"LC_COLLATE", "sv_SE.UTF-8"}, {"LANG", "en_US.UTF-8"}},
       {"z", "o"}},
      {"LANG alone",
       {{"LC_ALL", std::nullopt}, {"LC_COLLATE", std::nullopt}, {"LANG", "sv_SE"}},
       {"z", "o"}},
      {"nothing set",
       {{"LC_ALL", std::nullopt}, {"LC_COLLATE", std::nullopt}, {"LANG", std::nullopt}},
       {"o", "z"}},
      {"unknown locale", {{"LC_ALL", "no such locale!"}}, {"o", "z"}},
  };
  for (const Case& c : cases) {
    // Held for the loop body so that it is in force during the call below. The collator is built
    // anew for each sort, so a locale from the previous case does not linger.
    OVScopedEnv locale(c.env);
    EXPECT_EQ(idsOf(store_.dueProjectsFromSnapshot(snapshot, events)), c.expected) << c.label;
  }
}

// Now is 2024-05-10T12:00: a request makes a project due from the request, whatever its interval
// and last review, and the request's due time takes its place in the same review order.
TEST_F(DueQueueTest, RequestedProjectsAreDueFromTheRequestInReviewOrder) {
  // The overdue project is written out by hand because it must have no children: its health then
  // shows the request signal together with the two ordinary ones.
  const Json snapshot = snapshotOf({
      project("ordinary", "Ordinary"),
      project("recent", "Reviewed yesterday"),
      project("yearly", "Yearly"),
      {{"id", "overdue"}, {"name", "Overdue anyway"}},
      project("fin", "Financial tie"),
      project("answered", "Answered"),
      project("withdrawn", "Withdrawn"),
      project("excluded", "Excluded"),
      project("ahead", "Clock ahead"),
      project("undiscovered", "Never discovered"),
  });
  // Five projects must stay out or drop back. A review after the request clears it, so "answered"
  // is next due on 16 May, and withdrawing returns "withdrawn" to its own schedule. Exclusion
  // beats a request. The request for "ahead" lies one millisecond in the future, so it is not due
  // yet. By contrast, "undiscovered" is due from its request alone.
  const OVEventList events = {
      OVDiscovered("ordinary", kLongAgo, "2024-05-05T00:00:00.000Z"),
      OVDiscovered("recent", kLongAgo),
      OVReviewed("recent", "2024-05-09T12:00:00.000Z"),
      OVReviewRequested("recent", "2024-05-09T13:00:00.000Z", "Partner asked"),
      OVDiscovered("yearly", kLongAgo),
      OVReviewed("yearly", "2024-05-01T00:00:00.000Z"),
      OVIntervalChanged("yearly", "2024-05-01T00:00:01.000Z", 365),
      OVReviewRequested("yearly", "2024-05-02T00:00:00.000Z"),
      OVDiscovered("overdue", kLongAgo, "2024-04-20T00:00:00.000Z"),
      OVReviewRequested("overdue", "2024-05-10T11:00:00.000Z"),
      OVDiscovered("fin", kLongAgo),
      OVReviewed("fin", "2024-05-04T00:00:00.000Z"),
      OVCategoryConfirmed("fin", kLongAgo, "financial"),
      OVReviewRequested("fin", "2024-05-05T00:00:00.000Z"),
      OVDiscovered("answered", kLongAgo),
      OVReviewRequested("answered", "2024-05-09T00:00:00.000Z"),
      OVReviewed("answered", "2024-05-09T01:00:00.000Z"),
      OVDiscovered("withdrawn", kLongAgo),
      OVReviewed("withdrawn", "2024-05-09T00:00:00.000Z"),
      OVReviewRequested("withdrawn", "2024-05-09T01:00:00.000Z"),
      OVTestEvent("review_request_withdrawn", "withdrawn", "2024-05-09T02:00:00.000Z"),
      OVDiscovered("excluded", kLongAgo),
      OVReviewed("excluded", "2024-05-09T00:00:00.000Z"),
      OVTestEvent("excluded", "excluded", "2024-05-09T00:00:01.000Z"),
      OVReviewRequested("excluded", "2024-05-09T01:00:00.000Z"),
      OVDiscovered("ahead", kLongAgo),
      OVReviewed("ahead", "2024-05-09T00:00:00.000Z"),
      OVReviewRequested("ahead", "2024-05-10T12:00:00.001Z"),
      OVReviewRequested("undiscovered", "2024-05-09T00:00:00.000Z"),
  };
  Json queue = store_.dueProjectsFromSnapshot(snapshot, events);
  // The braces make an array of one text, the same shape as an item's health, and not a plain
  // string.
  const Json requested = {"Review requested"};
  struct Expected {
    const char* id;
    const char* dueAt;
    Json health;
  };
  const Expected expected[] = {
      // A request never makes a project due later than it already was.
      {"overdue",
       "2024-04-20T00:00:00.000Z",
       {"Review requested", "No child to-dos", "No currently active next step"}},
      {"yearly", "2024-05-02T00:00:00.000Z", requested},
      // Due together with an ordinary project: the category decides, as always.
      {"fin", "2024-05-05T00:00:00.000Z", requested},
      {"ordinary", "2024-05-05T00:00:00.000Z", Json::array()},
      {"undiscovered", "2024-05-09T00:00:00.000Z", requested},
      {"recent", "2024-05-09T13:00:00.000Z", requested},
  };
  // Stops before the loop, which would otherwise index items that are not there, and prints the
  // whole queue to show which project is missing or extra.
  ASSERT_EQ(queue.size(), std::size(expected)) << queue.dump(2);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(queue[i]["id"], expected[i].id);
    EXPECT_EQ(queue[i]["due_at"], expected[i].dueAt);
    EXPECT_EQ(queue[i]["health"], expected[i].health);
  }
  // The second item is "yearly": a request brings the due time forward but leaves the interval as
  // the user set it.
  EXPECT_EQ(queue[1]["interval_days"], 365);
  // Reviewing a requested project answers it: next due one interval after that review.
  OVEventList answered = events;
  // Works on a copy, so the withdrawal check further down still starts from the unanswered
  // request. The new review moves "recent" to 17 May at 11:30, which takes it out of the queue.
  answered.push_back(OVReviewed("recent", "2024-05-10T11:30:00.000Z"));
  EXPECT_EQ(idsOf(store_.dueProjectsFromSnapshot(snapshot, answered)),
            (std::vector<std::string>{"overdue", "yearly", "fin", "ordinary", "undiscovered"}));
  // As does withdrawing the request.
  OVEventList withdrawn = events;
  // Without its request, "yearly" falls back to its review on 1 May 2024 plus 365 days, which is 1
  // May 2025, and so leaves the queue. "recent" is back because this list starts again from the
  // original events.
  withdrawn.push_back(
      OVTestEvent("review_request_withdrawn", "yearly", "2024-05-10T11:30:00.000Z"));
  EXPECT_EQ(idsOf(store_.dueProjectsFromSnapshot(snapshot, withdrawn)),
            (std::vector<std::string>{"overdue", "fin", "ordinary", "undiscovered", "recent"}));
}

}  // namespace
