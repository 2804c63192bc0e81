/*
 * Checks the statistics, the forecast and the timelines that are computed from a list of log
 * records and a snapshot. Small builders make the records, the tests put them together in log
 * order, and where the time matters now is passed in. The forecast tests also use the fixture's
 * store, to turn records into states and to compare with the due queue; there the clock stands at
 * 2024-05-10T12:00:00.000Z. Results are compared as JSON, so member names, nulls and the order of
 * lists are part of what is held fixed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planning/planning.h"
#include "planning/planning_test_support.h"

namespace {

// A record with a chosen id and device, so that undo records can name it.
OVEvent record(const std::string& id, const std::string& type, const std::string& project,
               const std::string& timestamp, const std::string& device = "Desk",
               std::optional<OVEventDetail> detail = std::nullopt) {
  OVEvent event;
  event.eventID = id;
  event.eventType = type;
  event.projectID = project;
  event.timestamp = timestamp;
  event.deviceID = device;
  // Without a detail the pointer stays null, which the code under test has to cope with; with one
  // it is shared and immutable.
  if (detail) event.detail = std::make_shared<const OVEventDetail>(std::move(*detail));
  return event;
}
// The record's own timestamp is fixed and early; the due time under test travels in the detail
// alone. A first review is judged against that time.
OVEvent discovered(const std::string& id, const std::string& project, const std::string& firstDue) {
  OVEventDetail detail;
  detail.firstDueAt = firstDue;
  return record(id, "project_discovered", project, "2024-01-01T00:00:00.000Z", "Desk", detail);
}
OVEvent reviewed(const std::string& id, const std::string& project, const std::string& at,
                 const std::string& device = "Desk") {
  return record(id, "reviewed", project, at, device);
}
OVEvent undone(const std::string& id, const std::string& project, const std::string& target,
               const std::string& at) {
  OVEventDetail detail;
  detail.targetEventID = target;
  return record(id, "review_undone", project, at, "Desk", detail);
}
// Counts from its place in the log: reviews after it are judged by the new number of days, earlier
// ones by the old.
OVEvent interval(const std::string& id, const std::string& project, int64_t days,
                 const std::string& at) {
  OVEventDetail detail;
  detail.days = days;
  detail.source = "manual";
  return record(id, "interval_changed", project, at, "Desk", detail);
}

// Without a reason the record still has a detail, an empty one, whereas a withdrawal has none at
// all. Both must show as `{}` in a timeline.
OVEvent requested(const std::string& id, const std::string& project, const std::string& at,
                  const std::string& reason = "") {
  OVEventDetail detail;
  if (!reason.empty()) detail.reason = reason;
  return record(id, "review_requested", project, at, "Desk", detail);
}
OVEvent withdrawn(const std::string& id, const std::string& project, const std::string& at) {
  return record(id, "review_request_withdrawn", project, at);
}

// The result is dereferenced without a check, so the text must be a full timestamp that parses; a
// date alone gives no value.
OVInstant instant(const std::string& text) {
  return *OVDateFromText(text);
}

// --- Stats: what counts as a review, and whether it came on time ---

struct StatsCase {
  // Also becomes the name of the generated test, so it must be unique in the list and have no
  // spaces.
  const char* name;
  OVEventList events;  // in log order
  int64_t days;
  Json expected;  // the members of the result that the case is about
  // GoogleTest finds this friend by argument-dependent lookup and prints the name in its messages
  // instead of the raw bytes of the row.
  friend void PrintTo(const StatsCase& row, std::ostream* out) { *out << row.name; }
};

class StatsJudging : public ::testing::TestWithParam<StatsCase> {};

// Now is fixed at 2024-05-31, so a window of 90 days goes back to 2024-03-02 and one of 7 days to
// 2024-05-24. The snapshot is empty, because these counts come from the log alone.
TEST_P(StatsJudging, CountsAndJudgesReviews) {
  const StatsCase& c = GetParam();
  Json stats = OVReviewStats(c.events, Json::object(), instant("2024-05-31T00:00:00.000Z"), c.days);
  for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(stats[key], value) << key;
}

// Without an interval record seven days apply, so a review at this instant makes the next one due
// on 2024-05-08. A review on 2024-05-30 is then 22 days late, as one row expects.
const char* kFirstDue = "2024-05-01T00:00:00.000Z";

// Lateness is the review time less the due time in days; a review exactly at its due time is on
// time. In the interval case P is due on 2024-05-15 and reviewed on the 12th; Q is due on the 4th
// and reviewed on the 6th, 2.0 days late. P's later return to seven days must not make its earlier
// review late. In the request case the one of February lies before the window and the one without
// a project is not counted, which leaves four; a single review answers two of them.
INSTANTIATE_TEST_SUITE_P(
    Insights, StatsJudging,
    ::testing::Values(
        StatsCase{"FirstReviewAtFirstDueTimeIsOnTime",
                  {discovered("d", "P", kFirstDue), reviewed("r1", "P", kFirstDue)},
                  90,
                  {{"review_count", 1},
                   {"on_time_count", 1},
                   {"late_count", 0},
                   {"on_time_share", 1.0},
                   {"median_lateness_days", nullptr}}},
        StatsCase{
            "FirstReviewAfterFirstDueTimeIsLate",
            {discovered("d", "P", kFirstDue), reviewed("r1", "P", "2024-05-03T12:00:00.000Z")},
            90,
            {{"late_count", 1},
             {"median_lateness_days", 2.5},
             {"worst_lateness_days", 2.5},
             {"on_time_share", 0.0}}},
        // The undone review is neither counted nor the base of the next due time.
        StatsCase{"UndoneReviewsAreNotReviews",
                  {discovered("d", "P", kFirstDue), reviewed("r1", "P", "2024-05-02T00:00:00.000Z"),
                   reviewed("r2", "P", "2024-05-03T00:00:00.000Z"),
                   undone("u", "P", "r2", "2024-05-03T00:01:00.000Z"),
                   reviewed("r3", "P", "2024-05-09T00:00:00.000Z")},
                  90,
                  {{"review_count", 2},
                   {"undone_review_count", 1},
                   {"on_time_count", 1},
                   {"late_count", 1},
                   {"worst_lateness_days", 1.0}}},
        // A longer interval set after a review makes a later review on time, a shorter one
        // makes it late: the interval in force at the review counts.
        StatsCase{"IntervalChangesBetweenReviewsMoveTheDueTime",
                  {discovered("d1", "P", kFirstDue), discovered("d2", "Q", kFirstDue),
                   reviewed("p1", "P", kFirstDue), reviewed("q1", "Q", kFirstDue),
                   interval("i1", "P", 14, "2024-05-02T00:00:00.000Z"),
                   interval("i2", "Q", 3, "2024-05-02T00:00:00.000Z"),
                   reviewed("p2", "P", "2024-05-12T00:00:00.000Z"),
                   reviewed("q2", "Q", "2024-05-06T00:00:00.000Z"),
                   interval("i3", "P", 7, "2024-05-13T00:00:00.000Z")},
                  90,
                  {{"review_count", 4},
                   {"on_time_count", 3},
                   {"late_count", 1},
                   {"median_lateness_days", 2.0},
                   {"on_time_share", 0.75}}},
        // Reviews before the window still set the due time of the ones inside it.
        StatsCase{"ReviewsBeforeTheWindowCountOnlyAsHistory",
                  {discovered("d", "P", kFirstDue), reviewed("r1", "P", kFirstDue),
                   reviewed("r2", "P", "2024-05-30T00:00:00.000Z")},
                  7,
                  {{"review_count", 1}, {"late_count", 1}, {"worst_lateness_days", 22.0}}},
        StatsCase{"MedianOfAnEvenCountIsTheMeanOfTheMiddleTwo",
                  {discovered("d1", "P", kFirstDue), discovered("d2", "Q", kFirstDue),
                   reviewed("p1", "P", "2024-05-02T00:00:00.000Z"),
                   reviewed("q1", "Q", "2024-05-04T00:00:00.000Z")},
                  90,
                  {{"late_count", 2}, {"median_lateness_days", 2.0}, {"worst_lateness_days", 3.0}}},
        StatsCase{"ReviewWithoutAnyDueTimeIsOnTime",
                  {reviewed("r1", "P", "2024-05-20T00:00:00.000Z")},
                  90,
                  {{"review_count", 1}, {"on_time_count", 1}}},
        // A request is answered by the next review that is not undone; a withdrawal leaves it
        // unanswered; requests from two computers at once are answered together.
        StatsCase{"RequestsAndTheReviewsThatAnsweredThem",
                  {discovered("d1", "P", kFirstDue), discovered("d2", "Q", kFirstDue),
                   requested("q0", "P", "2024-02-01T00:00:00.000Z"),
                   reviewed("r0", "P", "2024-03-10T00:00:00.000Z"),
                   requested("q1", "P", "2024-05-10T00:00:00.000Z", "Partner asked"),
                   requested("q2", "P", "2024-05-10T00:00:01.000Z"),
                   reviewed("r1", "P", "2024-05-12T00:00:00.000Z"),
                   requested("q3", "Q", "2024-05-11T00:00:00.000Z"),
                   withdrawn("w3", "Q", "2024-05-13T00:00:00.000Z"),
                   reviewed("r3", "Q", "2024-05-14T00:00:00.000Z"),
                   requested("q4", "P", "2024-05-14T00:00:00.000Z"),
                   reviewed("r4", "P", "2024-05-15T00:00:00.000Z"),
                   undone("u4", "P", "r4", "2024-05-15T00:01:00.000Z"),
                   requested("q5", "", "2024-05-16T00:00:00.000Z")},
                  90,
                  {{"review_request_count", 4}, {"answered_request_count", 2}}},
        // A requested review is judged by the project's rhythm, not by its request, which it
        // can never come before.
        StatsCase{"RequestedReviewIsJudgedByTheInterval",
                  {discovered("d", "P", kFirstDue), reviewed("r0", "P", kFirstDue),
                   requested("q1", "P", "2024-05-03T00:00:00.000Z"),
                   reviewed("r1", "P", "2024-05-04T00:00:00.000Z")},
                  90,
                  {{"review_count", 2},
                   {"on_time_count", 2},
                   {"late_count", 0},
                   {"answered_request_count", 1}}},
        StatsCase{"NoRequestsInALogWithout",
                  {discovered("d", "P", kFirstDue), reviewed("r1", "P", kFirstDue)},
                  90,
                  {{"review_request_count", 0}, {"answered_request_count", 0}}},
        StatsCase{"ReviewsAfterNowAreOutsideTheWindow",
                  {discovered("d", "P", kFirstDue), reviewed("r1", "P", "2024-06-01T00:00:00.000Z"),
                   reviewed("r0", "", "2024-05-20T00:00:00.000Z")},
                  90,
                  {{"review_count", 0}, {"on_time_share", nullptr}}}),
    [](const ::testing::TestParamInfo<StatsCase>& param) { return std::string(param.param.name); });

// --- ISO weeks ---

struct WeekCase {
  const char* at;
  const char* week;
  friend void PrintTo(const WeekCase& row, std::ostream* out) { *out << row.at; }
};

class ISOWeek : public ::testing::TestWithParam<WeekCase> {};

// An ISO week belongs to the year that holds its Thursday. Monday 2020-12-28 leads to Thursday
// 2020-12-31 and so is 2020-W53, while Monday 2019-12-30 leads to 2020-01-02 and is 2020-W01. The
// row with an offset is 23:30 on Sunday 2021-01-03 in UTC, still the old week.
TEST_P(ISOWeek, IsMondayBasedInUTC) {
  EXPECT_EQ(OVISOWeek(instant(GetParam().at)), GetParam().week) << GetParam().at;
}

// The first four rows are two pairs one millisecond apart around a Monday midnight, where the week
// must change.
INSTANTIATE_TEST_SUITE_P(Insights, ISOWeek,
                         ::testing::Values(WeekCase{"2020-12-27T23:59:59.999Z", "2020-W52"},
                                           WeekCase{"2020-12-28T00:00:00.000Z", "2020-W53"},
                                           WeekCase{"2021-01-03T23:59:59.999Z", "2020-W53"},
                                           WeekCase{"2021-01-04T00:00:00.000Z", "2021-W01"},
                                           WeekCase{"2019-12-30T00:00:00.000Z", "2020-W01"},
                                           WeekCase{"2024-12-30T10:00:00.000Z", "2025-W01"},
                                           WeekCase{"2021-01-04T00:30:00+01:00", "2020-W53"},
                                           WeekCase{"2024-05-15T09:00:00.000Z", "2024-W20"}));

TEST(InsightsStats, ListsEveryWeekOfTheWindowAndEachDevice) {
  const OVEventList events = {
      discovered("d", "P", "2020-12-01T00:00:00.000Z"),
      reviewed("r1", "P", "2020-12-29T00:00:00.000Z", "Laptop"),
      reviewed("r2", "P", "2021-01-05T00:00:00.000Z"),
      reviewed("r3", "P", "2021-01-06T00:00:00.000Z"),
  };
  // 21 days back from a Sunday reach into the Sunday that ends 2020-W51.
  Json stats = OVReviewStats(events, Json::object(), instant("2021-01-10T12:00:00.000Z"), 21);
  EXPECT_EQ(stats["since"], "2020-12-20T12:00:00.000Z");
  // A week starts on its Monday even where the window begins later: 2020-W51 shows 2020-12-14
  // although `since` is 2020-12-20. Weeks without a review stay in with 0, so the series has no
  // gaps.
  EXPECT_EQ(stats["reviews_per_week"], Json::parse(R"([
              {"week": "2020-W51", "starts_on": "2020-12-14", "review_count": 0},
              {"week": "2020-W52", "starts_on": "2020-12-21", "review_count": 0},
              {"week": "2020-W53", "starts_on": "2020-12-28", "review_count": 1},
              {"week": "2021-W01", "starts_on": "2021-01-04", "review_count": 2}])"));
  EXPECT_EQ(stats["reviews_per_device"], Json::parse(R"([
              {"device_id": "Desk", "review_count": 2},
              {"device_id": "Laptop", "review_count": 1}])"));
}

// A project counts here when the snapshot lists it and it is neither excluded nor a template. So
// T, X and G drop out although the log knows them, and B, listed twice, comes once under its first
// name.
TEST(InsightsStats, LongestUnreviewedAreOpenJudgedProjects) {
  const Json snapshot = Json::parse(R"({"projects": [
      {"id": "A", "name": "Old review"}, {"id": "B", "name": "Never"},
      {"id": "C", "name": "Fresh"}, {"id": "T", "name": "Tmpl", "tag_names": "template"},
      {"id": "X", "name": "Excluded"}, {"id": "B", "name": "Listed twice"}]})");
  OVEventList events = {
      discovered("dA", "A", kFirstDue),
      discovered("dB", "B", kFirstDue),
      discovered("dC", "C", kFirstDue),
      discovered("dT", "T", kFirstDue),
      discovered("dX", "X", kFirstDue),
      reviewed("rA", "A", "2024-05-10T00:00:00.000Z"),
      reviewed("rC", "C", "2024-05-20T00:00:00.000Z"),
      reviewed("rC2", "C", "2024-05-29T00:00:00.000Z"),
      undone("uC2", "C", "rC2", "2024-05-29T00:00:01.000Z"),
      record("x", "excluded", "X", "2024-05-01T00:00:00.000Z"),
      reviewed("gone", "G", "2024-01-01T00:00:00.000Z"),  // not in Things any more
  };
  Json stats = OVReviewStats(events, snapshot, instant("2024-05-31T00:00:00.000Z"), 90);
  // B has no review and leads. C's review of 2024-05-29 is undone, so its age counts from
  // 2024-05-20: 11 days up to 2024-05-31, against 21 for A.
  EXPECT_EQ(stats["longest_unreviewed"], Json::parse(R"([
      {"id": "B", "name": "Never", "last_reviewed_at": null, "days_since_review": null},
      {"id": "A", "name": "Old review", "last_reviewed_at": "2024-05-10T00:00:00.000Z",
       "days_since_review": 21},
      {"id": "C", "name": "Fresh", "last_reviewed_at": "2024-05-20T00:00:00.000Z",
       "days_since_review": 11}])"));
}

// --- Forecast ---

using InsightsForecast = OVPlanningTest;

// Reduces a forecast to its project ids, one list per day, so that the index is the day number and
// the order within a day stays visible.
Json forecastIDs(const Json& forecast) {
  Json days = Json::array();
  for (const Json& day : forecast["forecast"]) {
    Json ids = Json::array();
    for (const Json& project : day["projects"]) ids.push_back(project["id"]);
    days.push_back(ids);
  }
  return days;
}

// Day k holds what the due queue would newly list k days later at the same time of day.
TEST_F(InsightsForecast, PutsEachProjectOnTheDayItFallsDue) {
  const std::string now = kNow;  // 2024-05-10T12:00:00.000Z
  struct Due {
    const char* id;
    double secondsFromNow;
  };
  // The rows lie on day boundaries and one millisecond beside them. Days are rounded up from
  // milliseconds: 1 ms ahead gives (1 - 1) / 86400000 + 1 = day 1, 86400000 gives day 1 as well,
  // and 86400001 gives day 2. Three days and 1 ms give day 4, past the three asked for, so that
  // project is left out.
  const Due dues[] = {{"overdue", -86400},
                      {"almost-overdue", -86399.999},
                      {"now", 0},
                      {"next-ms", 0.001},
                      {"one-day", 86400},
                      {"one-day-and-ms", 86400.001},
                      {"last-day", 3 * 86400.0},
                      {"beyond", 3 * 86400.0 + 0.001}};
  Json projects = Json::array();
  OVEventList events;
  for (const Due& due : dues) {
    projects.push_back({{"id", due.id}, {"name", due.id}});
    events.push_back(discovered(std::string("d-") + due.id, due.id, fromNow(due.secondsFromNow)));
  }
  const Json snapshot = {{"projects", projects}};
  Json forecast =
      OVReviewForecast(store_.statesFromEvents(events), snapshot, *OVDateFromText(now), 3);
  // Within day 0 the earliest due time leads; by name `almost-overdue` would come first.
  EXPECT_EQ(forecastIDs(forecast), Json::parse(R"([
      ["overdue", "almost-overdue", "now"], ["next-ms", "one-day"], ["one-day-and-ms"],
      ["last-day"]])"));
  // Only a whole day or more past the due time counts, so the project at 86399.999 seconds is on
  // day 0 but not overdue.
  EXPECT_EQ(forecast["overdue_count"], 1);
  EXPECT_EQ(forecast["project_count"], 7);
  EXPECT_EQ(forecast["forecast"][1]["date"], "2024-05-11");
  EXPECT_EQ(forecast["forecast"][3]["until"], "2024-05-13T12:00:00.000Z");
  EXPECT_EQ(forecast["forecast"].size(), 4u);
}

TEST_F(InsightsForecast, DatesPastTheYear9999KeepAllTheirDigits) {
  // Two days after this instant the year has five digits, and the text must neither be cut nor
  // wrap. Empty states and an empty snapshot still give one entry for each day.
  const OVInstant now = *OVDateFromText("9999-12-30T12:00:00.000Z");
  Json forecast = OVReviewForecast(Json::object(), Json::object(), now, 3);
  ASSERT_EQ(forecast["forecast"].size(), 4u);
  EXPECT_EQ(forecast["forecast"][1]["date"], "9999-12-31");
  EXPECT_EQ(forecast["forecast"][2]["date"], "10000-01-01");
  EXPECT_EQ(forecast["forecast"][3]["date"], "10000-01-02");
  EXPECT_EQ(forecast["forecast"][3]["until"], "10000-01-02T12:00:00.000Z");
}

TEST_F(InsightsForecast, DayZeroIsTheDueQueue) {
  // Mixes projects that belong in the queue with ones that do not: a template, an excluded project
  // and one the log never discovered must stay out, while a someday project is in.
  const Json snapshot = Json::parse(R"({"projects": [
      {"id": "beta", "name": "Beta"}, {"id": "alpha", "name": "alpha"},
      {"id": "fin", "name": "Zed"}, {"id": "tmpl", "name": "T", "tag_names": "Template"},
      {"id": "excl", "name": "Excluded"}, {"id": "unknown", "name": "Never discovered"},
      {"id": "rev", "name": "Reviewed", "is_someday": true}, {"id": "later", "name": "Later"},
      {"id": "long", "name": "Long interval"}]})");
  // `rev` was reviewed on 2024-05-02 and is due again on the 9th, before now. `later` is due 1.5
  // days after now and goes to day 2. `long` has 30 days from 2024-05-02, so it is due on
  // 2024-06-01 at midnight, 21.5 days ahead, and goes to day 22.
  OVEventList events = {
      discovered("1", "beta", kFirstDue),
      discovered("2", "alpha", kFirstDue),
      discovered("3", "fin", kFirstDue),
      discovered("4", "tmpl", kFirstDue),
      discovered("5", "excl", kFirstDue),
      discovered("6", "rev", kFirstDue),
      discovered("7", "later", "2024-05-12T00:00:00.000Z"),
      discovered("8", "long", kFirstDue),
      record("9", "excluded", "excl", kFirstDue),
      OVCategoryConfirmed("fin", kFirstDue, "financial"),
      reviewed("10", "rev", "2024-05-02T00:00:00.000Z"),
      reviewed("11", "long", "2024-05-02T00:00:00.000Z"),
      interval("12", "long", 30, "2024-05-02T00:00:00.000Z"),
  };
  // Both calls work from the same clock and the same records, one through the store and the other
  // directly, so a difference would mean that the two computations have drifted apart.
  Json due = store_.dueProjectsFromSnapshot(snapshot, events);
  Json forecast = OVReviewForecast(store_.statesFromEvents(events), snapshot, OVNow(), 30);
  Json dueIDs = Json::array();
  for (const Json& item : due) dueIDs.push_back(item["id"]);
  // `fin`, `alpha` and `beta` share a due time: the financial project leads although its name
  // sorts last, the other two go by name without regard to case, and `rev`, due later, closes the
  // list.
  EXPECT_EQ(dueIDs, Json::parse(R"(["fin", "alpha", "beta", "rev"])"));
  EXPECT_EQ(forecastIDs(forecast)[0], dueIDs);
  EXPECT_EQ(forecast["forecast"][0]["projects"][0],
            Json::parse(R"({"id": "fin", "name": "Zed", "category": "financial",
                            "interval_days": 7, "due_at": "2024-05-01T00:00:00.000Z"})"));
  EXPECT_EQ(forecastIDs(forecast)[2], Json::parse(R"(["later"])"));
  EXPECT_EQ(forecastIDs(forecast)[22], Json::parse(R"(["long"])"));
}

// A request puts a project that is not due for days on day 0, as it puts it in the due queue;
// a withdrawn one leaves it on its ordinary day.
TEST_F(InsightsForecast, RequestedProjectIsOnDayZero) {
  const Json snapshot = Json::parse(R"({"projects": [
      {"id": "asked", "name": "Asked"}, {"id": "plain", "name": "Plain"},
      {"id": "withdrawn", "name": "Withdrawn"}]})");
  // All three are reviewed on 2024-05-09 and so due on the 16th at midnight, 5.5 days after now,
  // which rounds up to day 6. The open request alone moves `asked` forward.
  const OVEventList events = {
      discovered("1", "asked", kFirstDue),
      discovered("2", "plain", kFirstDue),
      discovered("3", "withdrawn", kFirstDue),
      reviewed("4", "asked", "2024-05-09T00:00:00.000Z"),
      reviewed("5", "plain", "2024-05-09T00:00:00.000Z"),
      reviewed("6", "withdrawn", "2024-05-09T00:00:00.000Z"),
      requested("7", "asked", "2024-05-10T00:00:00.000Z"),
      requested("8", "withdrawn", "2024-05-10T00:00:00.000Z"),
      withdrawn("9", "withdrawn", "2024-05-10T01:00:00.000Z"),
  };
  Json forecast = OVReviewForecast(store_.statesFromEvents(events), snapshot, OVNow(), 7);
  const Json days = forecastIDs(forecast);
  EXPECT_EQ(days[0], Json::parse(R"(["asked"])"));
  EXPECT_EQ(days[6], Json::parse(R"(["plain", "withdrawn"])"));
  // An open request replaces the due time with its own timestamp. That is only half a day before
  // now, so the project is due but not overdue.
  EXPECT_EQ(forecast["forecast"][0]["projects"][0]["due_at"], "2024-05-10T00:00:00.000Z");
  EXPECT_EQ(forecast["overdue_count"], 0);
}

// --- History ---

TEST(InsightsHistory, TimelineInLogOrderWithUndoneReviewsMarked) {
  OVEventDetail category;
  category.category = "health";
  // Three of the eleven records must not appear: one of another project, one without a project,
  // and one of P whose type is not part of a timeline. That leaves the eight counted below.
  const OVEventList events = {
      discovered("d", "P", kFirstDue),
      record("b", "baseline_initialized", "", "2024-01-01T00:00:00.000Z"),
      reviewed("r1", "P", "2024-05-02T00:00:00.000Z", "Laptop"),
      record("c", "category_confirmed", "P", "2024-05-02T00:00:01.000Z", "Desk", category),
      reviewed("q", "Q", "2024-05-03T00:00:00.000Z"),
      record("s", "sync_probe", "P", "2024-05-03T00:00:00.000Z"),
      interval("i", "P", 14, "2024-05-04T00:00:00.000Z"),
      // An undo record without a project still belongs to the project whose review it names.
      undone("u", "", "r1", "2024-05-05T00:00:00.000Z"),
      record("x", "excluded", "P", "2024-05-06T00:00:00.000Z"),
      record("n", "included", "P", "2024-05-07T00:00:00.000Z"),
      record("k", "category_removed", "P", "2024-05-08T00:00:00.000Z"),
  };
  const Json snapshot = Json::parse(R"({"projects": [{"id": "P", "name": "Taxes"}]})");
  Json history = OVProjectHistory(events, snapshot, "P");
  EXPECT_EQ(history["name"], "Taxes");
  EXPECT_EQ(history["event_count"], 8);
  std::vector<std::string> types;
  for (const Json& entry : history["events"]) types.push_back(entry["event_type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"project_discovered", "reviewed", "category_confirmed",
                                             "interval_changed", "review_undone", "excluded",
                                             "included", "category_removed"}));
  // The mark is set on an entry that stands before its undo record, and that record names no
  // project, so the undo must be found by the review's id over the whole log.
  EXPECT_EQ(history["events"][1], Json::parse(R"({"event_id": "r1", "event_type": "reviewed",
      "timestamp": "2024-05-02T00:00:00.000Z", "device_id": "Laptop", "detail": {},
      "undone": true})"));
  EXPECT_EQ(history["events"][3]["detail"], Json::parse(R"({"days": 14, "source": "manual"})"));
  EXPECT_EQ(history["events"][4]["detail"], Json::parse(R"({"target_event_id": "r1"})"));
  EXPECT_EQ(history["events"][0]["detail"],
            Json::parse(R"({"first_due_at": "2024-05-01T00:00:00.000Z"})"));

  // An id that neither the log nor the snapshot has is no error: the result is ok, with a null
  // name and an empty timeline.
  Json unknown = OVProjectHistory(events, snapshot, "nope");
  EXPECT_EQ(unknown, Json::parse(R"({"ok": true, "project_id": "nope", "name": null,
                                     "event_count": 0, "events": []})"));
}

TEST(InsightsHistory, ShowsReviewRequestsAndWithdrawals) {
  const OVEventList events = {
      discovered("d", "P", kFirstDue),
      requested("q1", "P", "2024-05-02T00:00:00.000Z", "Partner asked"),
      withdrawn("w1", "P", "2024-05-03T00:00:00.000Z"),
      requested("q2", "P", "2024-05-04T00:00:00.000Z"),
      requested("x", "Q", "2024-05-04T00:00:00.000Z", "Other project"),
  };
  Json history = OVProjectHistory(events, Json::object(), "P");
  EXPECT_EQ(history["event_count"], 4);
  // A withdrawn request is not marked as undone: the withdrawal shows as an entry of its own, and
  // `undone` stays false here.
  EXPECT_EQ(history["events"][1], Json::parse(R"({"event_id": "q1",
      "event_type": "review_requested", "timestamp": "2024-05-02T00:00:00.000Z",
      "device_id": "Desk", "detail": {"reason": "Partner asked"}, "undone": false})"));
  EXPECT_EQ(history["events"][2]["event_type"], "review_request_withdrawn");
  EXPECT_EQ(history["events"][2]["detail"], Json::object());
  EXPECT_EQ(history["events"][3]["event_type"], "review_requested");
  EXPECT_EQ(history["events"][3]["detail"], Json::object());
}

TEST(InsightsHistory, OverviewOrdersLongestUnreviewedFirst) {
  // The three never reviewed come first: S has no first due time and goes before B, due on the
  // 1st, and A, due on the 2nd. Then the older review leads, that of Gone before that of C.
  const OVEventList events = {
      discovered("dA", "A", "2024-05-02T00:00:00.000Z"),
      discovered("dB", "B", kFirstDue),
      discovered("dC", "C", kFirstDue),
      reviewed("rC", "C", "2024-05-20T00:00:00.000Z", "Laptop"),
      reviewed("rC2", "C", "2024-05-21T00:00:00.000Z", "Desk"),
      undone("uC2", "C", "rC2", "2024-05-21T00:00:01.000Z"),
      reviewed("rG", "Gone", "2024-05-10T06:00:00.000Z", "Desk"),
  };
  // A is listed without a name and gets the placeholder; B and Gone are known to the log alone, so
  // their name is null.
  const Json snapshot = Json::parse(R"({"projects": [{"id": "C", "name": "Chores"},
      {"id": "S", "name": "Snapshot only"}, {"id": "A"}]})");
  Json overview = OVHistoryOverview(events, snapshot, instant("2024-05-31T00:00:00.000Z"));
  EXPECT_EQ(overview["project_count"], 5);
  // Gone's review is 20 days and 18 hours old, counted as 20. C falls back to its review of
  // 2024-05-20 with that review's device, because the one of the next day is undone.
  EXPECT_EQ(overview["projects"], Json::parse(R"([
      {"id": "S", "name": "Snapshot only", "excluded": false, "last_reviewed_at": null,
       "last_review_device_id": null, "days_since_review": null},
      {"id": "B", "name": null, "excluded": false, "last_reviewed_at": null,
       "last_review_device_id": null, "days_since_review": null},
      {"id": "A", "name": "Untitled Project", "excluded": false, "last_reviewed_at": null,
       "last_review_device_id": null, "days_since_review": null},
      {"id": "Gone", "name": null, "excluded": false,
       "last_reviewed_at": "2024-05-10T06:00:00.000Z", "last_review_device_id": "Desk",
       "days_since_review": 20},
      {"id": "C", "name": "Chores", "excluded": false,
       "last_reviewed_at": "2024-05-20T00:00:00.000Z", "last_review_device_id": "Laptop",
       "days_since_review": 11}])"));
}

}  // namespace
