/*
 * Runs short, hand-written logs through the fold and compares the project states that come out. A
 * record starts as JSON, mostly from foldRecord, passes through the real parser in eventFrom, and
 * reaches statesFromEvents as part of a list in the order written. Expected states are built as
 * the defaults plus the members a case should set, so a member that is missing or should not be
 * there fails the comparison too. The tests are tables of independent cases, and the fixture
 * prepares the environment before it constructs the store.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store.h"
#include "tests/support/world.h"

namespace {

// Records go through the same parser as files read from the log, so that the fold sees
// exactly what it would see from disk. A text is taken as the file's bytes themselves (for
// what nlohmann would not write, such as integers beyond 64 bits).
OVEvent eventFrom(const Json& record) {
  // A JSON string stands for the raw bytes of a record, so get() takes its content without quotes
  // or escapes; dump() would wrap it as a JSON text.
  std::string bytes = record.is_string() ? record.get<std::string>() : record.dump();
  // Taken before the padding is added: the parser must be told where the record ends, and the zero
  // bytes behind it are only the spare room that padding() asks for.
  const std::size_t length = bytes.size();
  bytes.append(OVEventParser::padding(), '\0');
  OVEventParser parser;
  auto event = parser.parse(bytes.data(), length);
  EXPECT_TRUE(event) << record.dump();
  // EXPECT_TRUE records a failure but does not stop the test, so a record that was refused yields
  // an empty event here instead of a dereference of nothing.
  return event ? *event : OVEvent{};
}

// A record of the log; `detail` null means none.
Json foldRecord(const std::string& id, const std::string& type, const std::string& project,
                const std::string& timestamp, const Json& detail = nullptr) {
  Json value = {{"schema_version", 1},
                {"event_id", id},
                {"event_type", type},
                {"timestamp", timestamp},
                {"device_id", "Desk"}};
  // An empty project leaves the member out altogether, which is how the cases write a record that
  // belongs to no project.
  if (!project.empty()) value["project_id"] = project;
  // Only a detail that is null as a whole is left out. A null inside it, as in {"first_due_at":
  // null}, is written and reaches the fold, where it differs from an absent member.
  if (!detail.is_null()) value["detail"] = detail;
  return value;
}

OVEventList eventsFrom(const std::vector<Json>& records) {
  OVEventList events;
  for (const Json& r : records) events.push_back(eventFrom(r));
  return events;
}

// Four instants a day apart, in rising order, so that the value found in a state shows which
// record it came from. The fold copies these texts and does not compare them.
const char* kT0 = "2024-05-01T09:00:00.000Z";
const char* kT1 = "2024-05-02T09:00:00.000Z";
const char* kT2 = "2024-05-03T09:00:00.000Z";
const char* kT3 = "2024-05-04T09:00:00.000Z";

// The state of a project that has a record but nothing set by it. Other members are absent rather
// than null, so a case that expects exactly this also proves that nothing else was written.
Json defaults() {
  return {{"excluded", false}, {"interval_days", 7}};
}

// `state` is a copy, so the caller's value is untouched. A key that already exists is replaced, as
// interval_days 7 by 14, and a new one is added.
Json withMembers(Json state, const Json& members) {
  for (const auto& [key, value] : members.items()) state[key] = value;
  return state;
}

// The fold touches no file, but the store's constructor prepares folders: keep them in a
// throw-away world.
class StateFold : public ::testing::Test {
 protected:
  Json fold(const std::vector<Json>& records) {
    // The fold keeps pointers into the event list while it runs. The temporary list lives until
    // the end of this full expression, and by then the result holds its own JSON copies.
    return store_.statesFromEvents(eventsFrom(records));
  }

  // The order of these three members matters. The world must exist before its paths go into the
  // environment, and the environment must be set before the store's constructor reads it to create
  // folders; members are constructed in the order declared.
  OVTestWorld world_;
  OVScopedEnv env_{{{"HOME", world_.home},
                    {"ORVANTA_LOCAL_ROOT", world_.localRoot},
                    {"ORVANTA_SHARED_ROOT", world_.sharedRoot}}};
  OVReviewStore store_;
};

// With two discoveries, d1 at T0 due T1 and d2 at T2 due T3, the first stays put while the last
// moves on to d2. The state therefore takes first_due_at T1 from d1 and discovered_at T2 from d2.
// Without a first due date in the detail, the discovery's own timestamp stands in for it, so a
// discovery at T0 is due at T0.
TEST_F(StateFold, FoldsEachProjectFromItsOwnEvents) {
  struct Case {
    const char* name;
    // Undo targets are collected from the whole list before any record is applied. With r1 at T0,
    // r2 at T1 and an undo of r2, the fold skips r2 and the last review is r1 at T0; nothing has
    // to be rolled back. This is why an undo may stand before its target, name another project's
    // record or carry no project itself.
    std::vector<Json> records;
    // Keyed by project, so it also settles which projects exist. When P's only record is undone
    // from Q, P is absent, while the undo itself gives Q a default state. An unknown type or a
    // missing type creates a state as well; a record without a usable project does not.
    Json expected;  // the whole fold result
  };
  // Interval members differ in how long they last. After 14 days with reason "Busy", a change to
  // 30 days without reason or source replaces the days and the time, sets the source to "manual"
  // and keeps "Busy". A change whose days are 0, -3, missing or "soon" is dropped as a whole, its
  // reason and source included. A category is likewise kept over an empty text or a number, and
  // only a removal clears it. The 30-digit due date is given as raw text and comes back as a
  // double, 1.2345678901234568e29.
  const Case cases[] = {
      {"no records", {}, Json::object()},
      {"discovered with a first due date",
       {foldRecord("d1", "project_discovered", "P", kT0, {{"first_due_at", kT1}})},
       {{"P", withMembers(defaults(), {{"first_due_at", kT1}, {"discovered_at", kT0}})}}},
      {"discovered without a first due date",
       {foldRecord("d1", "project_discovered", "P", kT0, {{"initial_baseline", true}})},
       {{"P", withMembers(defaults(), {{"first_due_at", kT0}, {"discovered_at", kT0}})}}},
      {"discovered by two computers: first due from the first, discovered from the last",
       {foldRecord("d1", "project_discovered", "P", kT0, {{"first_due_at", kT1}}),
        foldRecord("d2", "project_discovered", "P", kT2, {{"first_due_at", kT3}})},
       {{"P", withMembers(defaults(), {{"first_due_at", kT1}, {"discovered_at", kT2}})}}},
      // Copied as they stand, whatever their JSON value.
      {"first due dates that are not texts",
       {foldRecord("d1", "project_discovered", "P", kT0, {{"first_due_at", nullptr}}),
        foldRecord("d2", "project_discovered", "Q", kT0, {{"first_due_at", 5}}),
        foldRecord("d3", "project_discovered", "R", kT0, {{"first_due_at", {{"at", kT1}}}}),
        foldRecord("d4", "project_discovered", "S", kT0, {{"first_due_at", Json::array({true})}}),
        Json(R"({"event_id":"d5","event_type":"project_discovered","project_id":"T",)"
             R"("timestamp":"2024-05-01T09:00:00.000Z",)"
             R"("detail":{"first_due_at":123456789012345678901234567890}})")},
       {{"P", withMembers(defaults(), {{"first_due_at", nullptr}, {"discovered_at", kT0}})},
        {"Q", withMembers(defaults(), {{"first_due_at", 5}, {"discovered_at", kT0}})},
        {"R", withMembers(defaults(), {{"first_due_at", {{"at", kT1}}}, {"discovered_at", kT0}})},
        {"S",
         withMembers(defaults(), {{"first_due_at", Json::array({true})}, {"discovered_at", kT0}})},
        {"T", withMembers(defaults(),
                          {{"first_due_at", 1.2345678901234568e29}, {"discovered_at", kT0}})}}},
      {"interval sources that are not texts",
       {foldRecord("i1", "interval_changed", "P", kT0, {{"days", 3}, {"source", nullptr}}),
        foldRecord("i2", "interval_changed", "Q", kT0, {{"days", 3}, {"source", -1.5}})},
       {{"P", withMembers(
                  defaults(),
                  {{"interval_days", 3}, {"interval_set_at", kT0}, {"interval_source", nullptr}})},
        {"Q", withMembers(
                  defaults(),
                  {{"interval_days", 3}, {"interval_set_at", kT0}, {"interval_source", -1.5}})}}},
      {"reviewed twice",
       {foldRecord("r1", "reviewed", "P", kT0), foldRecord("r2", "reviewed", "P", kT1)},
       {{"P",
         withMembers(defaults(), {{"last_reviewed_at", kT1}, {"last_review_event_id", "r2"}})}}},
      {"the later review undone",
       {foldRecord("r1", "reviewed", "P", kT0), foldRecord("r2", "reviewed", "P", kT1),
        foldRecord("u1", "review_undone", "P", kT2, {{"target_event_id", "r2"}})},
       {{"P",
         withMembers(defaults(), {{"last_reviewed_at", kT0}, {"last_review_event_id", "r1"}})}}},
      {"both reviews undone",
       {foldRecord("r1", "reviewed", "P", kT0), foldRecord("r2", "reviewed", "P", kT1),
        foldRecord("u1", "review_undone", "P", kT2, {{"target_event_id", "r2"}}),
        foldRecord("u2", "review_undone", "P", kT3, {{"target_event_id", "r1"}})},
       {{"P", defaults()}}},
      {"an undo standing before its target still cancels it",
       {foldRecord("u1", "review_undone", "P", kT0, {{"target_event_id", "r1"}}),
        foldRecord("r1", "reviewed", "P", kT1)},
       {{"P", defaults()}}},
      {"an undo of another project, or without a project, cancels all the same",
       {foldRecord("r1", "reviewed", "P", kT0), foldRecord("r2", "reviewed", "Q", kT0),
        foldRecord("u1", "review_undone", "", kT1, {{"target_event_id", "r1"}}),
        foldRecord("u2", "review_undone", "P", kT1, {{"target_event_id", "r2"}})},
       {{"P", defaults()}}},
      {"undo targets that are not a non-empty text cancel nothing",
       {foldRecord("r1", "reviewed", "P", kT0),
        foldRecord("u1", "review_undone", "Q", kT1, {{"target_event_id", ""}}),
        foldRecord("u2", "review_undone", "Q", kT1, {{"target_event_id", 5}}),
        foldRecord("u3", "review_undone", "Q", kT1, {{"target", "r1"}}),
        foldRecord("u4", "review_undone", "Q", kT1, "r1")},
       {{"P", withMembers(defaults(), {{"last_reviewed_at", kT0}, {"last_review_event_id", "r1"}})},
        {"Q", defaults()}}},
      {"interval reason survives a later change without one",
       {foldRecord("i1", "interval_changed", "P", kT0,
                   {{"days", 14}, {"reason", "Busy"}, {"source", "review_window"}}),
        foldRecord("i2", "interval_changed", "P", kT1, {{"days", 30}})},
       {{"P", withMembers(defaults(), {{"interval_days", 30},
                                       {"interval_set_at", kT1},
                                       {"interval_source", "manual"},
                                       {"interval_reason", "Busy"}})}}},
      {"an empty reason leaves the earlier one",
       {foldRecord("i1", "interval_changed", "P", kT0, {{"days", 14}, {"reason", "Busy"}}),
        foldRecord("i2", "interval_changed", "P", kT1,
                   {{"days", 21}, {"reason", ""}, {"source", "manual"}})},
       {{"P", withMembers(defaults(), {{"interval_days", 21},
                                       {"interval_set_at", kT1},
                                       {"interval_source", "manual"},
                                       {"interval_reason", "Busy"}})}}},
      {"unusable intervals change nothing",
       {foldRecord("i1", "interval_changed", "P", kT0,
                   {{"days", 14}, {"reason", "Busy"}, {"source", "cli"}}),
        foldRecord("i2", "interval_changed", "P", kT1, {{"days", 0}, {"reason", "No"}}),
        foldRecord("i3", "interval_changed", "P", kT1, {{"days", -3}, {"source", "x"}}),
        foldRecord("i4", "interval_changed", "P", kT1, {{"reason", "No days"}}),
        foldRecord("i5", "interval_changed", "P", kT1),
        foldRecord("i6", "interval_changed", "P", kT1, {{"days", "soon"}})},
       {{"P", withMembers(defaults(), {{"interval_days", 14},
                                       {"interval_set_at", kT0},
                                       {"interval_source", "cli"},
                                       {"interval_reason", "Busy"}})}}},
      {"category set, kept over an empty one, removed, set again",
       {foldRecord("c1", "category_confirmed", "P", kT0, {{"category", "financial"}}),
        foldRecord("c2", "category_confirmed", "P", kT1, {{"category", ""}}),
        foldRecord("c3", "category_confirmed", "P", kT1, {{"category", 7}})},
       {{"P", withMembers(defaults(), {{"category", "financial"}})}}},
      {"category removed",
       {foldRecord("c1", "category_confirmed", "P", kT0, {{"category", "financial"}}),
        foldRecord("c2", "category_removed", "P", kT1)},
       {{"P", defaults()}}},
      {"category removed and set again",
       {foldRecord("c1", "category_confirmed", "P", kT0, {{"category", "financial"}}),
        foldRecord("c2", "category_removed", "P", kT1),
        foldRecord("c3", "category_confirmed", "P", kT2, {{"category", "health"}})},
       {{"P", withMembers(defaults(), {{"category", "health"}})}}},
      {"excluded",
       {foldRecord("e1", "excluded", "P", kT0)},
       {{"P", withMembers(defaults(), {{"excluded", true}})}}},
      {"excluded then included",
       {foldRecord("e1", "excluded", "P", kT0), foldRecord("e2", "included", "P", kT1)},
       {{"P", defaults()}}},
      {"included alone", {foldRecord("e1", "included", "P", kT0)}, {{"P", defaults()}}},
      {"records without a project make no state",
       {foldRecord("b1", "baseline_initialized", "", kT0,
                   {{"existing_projects_due_immediately", true}}),
        foldRecord("m1", "reminder_claimed", "", kT0, {{"day", "2024-05-01"}}),
        foldRecord("s1", "sync_probe", "", kT0, {{"label", "x"}}),
        foldRecord("x1", "reviewed", "", kT0),
        Json{{"event_id", "x2"}, {"event_type", "reviewed"}, {"project_id", 42}}},
       Json::object()},
      {"any record of a project makes its default state",
       {foldRecord("u1", "review_undone", "P", kT0, {{"target_event_id", "nothing"}}),
        foldRecord("z1", "something_new", "Q", kT0), Json{{"event_id", "z2"}, {"project_id", "R"}}},
       {{"P", defaults()}, {"Q", defaults()}, {"R", defaults()}}},
      {"an undone record of any type does not apply",
       {foldRecord("e1", "excluded", "P", kT0),
        foldRecord("u1", "review_undone", "Q", kT1, {{"target_event_id", "e1"}})},
       {{"Q", defaults()}}},
      {"a detail that is not an object counts as none",
       {foldRecord("d1", "project_discovered", "P", kT0, "2024-06-01T00:00:00.000Z"),
        foldRecord("c1", "category_confirmed", "P", kT0, Json::array({"financial"}))},
       {{"P", withMembers(defaults(), {{"first_due_at", kT0}, {"discovered_at", kT0}})}}},
  };
  // Cases may share the fixture's store because statesFromEvents builds a new replay at each call,
  // so no state passes from one case to the next.
  for (const Case& c : cases) {
    EXPECT_EQ(fold(c.records), c.expected) << c.name;
  }
}

TEST_F(StateFold, AppliesRecordsInTheOrderGiven) {
  // The fold does not sort: the caller's order decides what "first" and "last" are.
  const Json later = foldRecord("d2", "project_discovered", "P", kT0, {{"first_due_at", kT3}});
  const Json earlier = foldRecord("d1", "project_discovered", "P", kT2, {{"first_due_at", kT1}});
  // d2 stands first in the list, so its due date T3 is the one kept, and d1 stands last, so its
  // timestamp T2 is the discovery time. Swapping the two would give T1 and T0.
  EXPECT_EQ(fold({later, earlier})["P"]["first_due_at"], kT3);
  EXPECT_EQ(fold({later, earlier})["P"]["discovered_at"], kT2);
}

TEST_F(StateFold, ReadsIntervalDaysLeniently) {
  struct Case {
    Json days;
    // Seven is the default interval and no case asks for it as a change, so it can double as the
    // mark for a refused one.
    int64_t expected;  // 7: the change did not apply
  };
  // Fractions are cut toward zero: 14.9 gives 14, while 0.5 gives 0, which the fold refuses
  // because days must be above zero. A text counts by its leading number, so "-14" is read but
  // refused for its sign, and "two" yields 0. A boolean, null, array or object gives no usable
  // number, even when a 14 sits inside it. Values beyond 64 signed bits, from 1e300 to twenty
  // nines, end at INT64_MAX and do apply.
  const Case cases[] = {
      {14, 14},
      {14.9, 14},
      {"14", 14},
      {"14days", 14},
      {"  \t21 weeks", 21},
      {"+30", 30},
      {1, 1},
      {3650, 3650},
      {"two", 7},
      {"", 7},
      {"-14", 7},
      {0.5, 7},
      {-0.5, 7},
      {true, 7},
      {nullptr, 7},
      {Json::array({14}), 7},
      {Json::object({{"days", 14}}), 7},
      {1e300, INT64_MAX},
      {Json(UINT64_MAX), INT64_MAX},
      {"99999999999999999999", INT64_MAX},
  };
  for (const Case& c : cases) {
    Json state = fold({foldRecord("i1", "interval_changed", "P", kT0, {{"days", c.days}})})["P"];
    EXPECT_EQ(state["interval_days"], c.expected) << c.days.dump();
    // The JSON library compares 14 and 14.0 as equal, so the integer type needs a check of its
    // own.
    EXPECT_TRUE(state["interval_days"].is_number_integer()) << c.days.dump();
    // The fold remembers the interval record only after its days pass the test, so the presence of
    // this member shows whether the change applied, independently of the number.
    EXPECT_EQ(state.contains("interval_set_at"), c.expected != 7) << c.days.dump();
  }
}

TEST_F(StateFold, IntervalSourceIsCopiedOrManual) {
  struct Case {
    Json detail;
    Json source;
  };
  // Only an absent source becomes "manual". An empty one is copied as it stands, unlike an empty
  // reason, which the fold ignores.
  const Case cases[] = {
      {{{"days", 10}}, "manual"},
      {{{"days", 10}, {"source", "review_window"}}, "review_window"},
      {{{"days", 10}, {"source", ""}}, ""},
  };
  for (const Case& c : cases) {
    Json state = fold({foldRecord("i1", "interval_changed", "P", kT0, c.detail)})["P"];
    EXPECT_EQ(state["interval_source"], c.source) << c.detail.dump();
  }
}

// A request is open from the first one since the last review or withdrawal. For requests at T1
// ("Meeting moved"), T2 ("Partner asked") and T3 (no reason), the time stays T1 because it is set
// only while none is open, and the reason ends as "Partner asked" because each non-empty one
// replaces the last and T3 brings none.
TEST_F(StateFold, KeepsAReviewRequestOpenUntilAReviewOrAWithdrawal) {
  struct Case {
    const char* name;
    std::vector<Json> records;
    Json expected;  // P's whole state
  };
  // Used where a review closes the request: the request's time and reason must both be gone, not
  // just outdated.
  const Json reviewedAtT2 = {{"last_reviewed_at", kT2}, {"last_review_event_id", "r1"}};
  // Reopening needs no step of its own. With r0 at T0, a request at T1 and r1 at T2 undone, r1 is
  // skipped and so closes nothing: the request of T1 is still open and the last review is r0.
  // Closing drops the reason along with the time, so a request at T3 after an answered one with
  // reason "Old" has no reason. Exclusion and requests are kept apart, so an excluded project can
  // still have an open request.
  const Case cases[] = {
      {"a request with a reason",
       {foldRecord("q1", "review_requested", "P", kT1, {{"reason", "Partner asked"}})},
       withMembers(defaults(),
                   {{"review_requested_at", kT1}, {"review_request_reason", "Partner asked"}})},
      {"a request without a reason, or with one that is empty or not a text",
       {foldRecord("q1", "review_requested", "P", kT1),
        foldRecord("q2", "review_requested", "P", kT2, {{"reason", ""}}),
        foldRecord("q3", "review_requested", "P", kT2, {{"reason", 7}})},
       withMembers(defaults(), {{"review_requested_at", kT1}})},
      {"a later review answers it",
       {foldRecord("q1", "review_requested", "P", kT1, {{"reason", "Why"}}),
        foldRecord("r1", "reviewed", "P", kT2)},
       withMembers(defaults(), reviewedAtT2)},
      {"a review before the request leaves it open",
       {foldRecord("r1", "reviewed", "P", kT0), foldRecord("q1", "review_requested", "P", kT1)},
       withMembers(defaults(), {{"last_reviewed_at", kT0},
                                {"last_review_event_id", "r1"},
                                {"review_requested_at", kT1}})},
      {"undoing the review that answered it opens it again",
       {foldRecord("r0", "reviewed", "P", kT0), foldRecord("q1", "review_requested", "P", kT1),
        foldRecord("r1", "reviewed", "P", kT2),
        foldRecord("u1", "review_undone", "P", kT3, {{"target_event_id", "r1"}})},
       withMembers(defaults(), {{"last_reviewed_at", kT0},
                                {"last_review_event_id", "r0"},
                                {"review_requested_at", kT1}})},
      {"an undo synced before the request still reopens it",
       {foldRecord("u1", "review_undone", "P", kT0, {{"target_event_id", "r1"}}),
        foldRecord("q1", "review_requested", "P", kT1), foldRecord("r1", "reviewed", "P", kT2)},
       withMembers(defaults(), {{"review_requested_at", kT1}})},
      {"withdrawn",
       {foldRecord("q1", "review_requested", "P", kT1, {{"reason", "Why"}}),
        foldRecord("w1", "review_request_withdrawn", "P", kT2)},
       defaults()},
      {"a withdrawal before the request withdraws nothing",
       {foldRecord("w1", "review_request_withdrawn", "P", kT0),
        foldRecord("q1", "review_requested", "P", kT1)},
       withMembers(defaults(), {{"review_requested_at", kT1}})},
      {"two computers at once: the earliest time, the last reason given",
       {foldRecord("q1", "review_requested", "P", kT1, {{"reason", "Meeting moved"}}),
        foldRecord("q2", "review_requested", "P", kT2, {{"reason", "Partner asked"}}),
        foldRecord("q3", "review_requested", "P", kT3)},
       withMembers(defaults(),
                   {{"review_requested_at", kT1}, {"review_request_reason", "Partner asked"}})},
      {"one review answers both computers' requests",
       {foldRecord("q1", "review_requested", "P", kT0, {{"reason", "Meeting moved"}}),
        foldRecord("q2", "review_requested", "P", kT1, {{"reason", "Partner asked"}}),
        foldRecord("r1", "reviewed", "P", kT2)},
       withMembers(defaults(), reviewedAtT2)},
      {"a request after the answer starts afresh, without the old reason",
       {foldRecord("q1", "review_requested", "P", kT0, {{"reason", "Old"}}),
        foldRecord("r1", "reviewed", "P", kT2), foldRecord("q2", "review_requested", "P", kT3)},
       withMembers(defaults(), {{"last_reviewed_at", kT2},
                                {"last_review_event_id", "r1"},
                                {"review_requested_at", kT3}})},
      {"an excluded project keeps its request",
       {foldRecord("e1", "excluded", "P", kT0), foldRecord("q1", "review_requested", "P", kT1)},
       withMembers(defaults(), {{"excluded", true}, {"review_requested_at", kT1}})},
  };
  for (const Case& c : cases) {
    const Json states = fold(c.records);
    // The expected state is wrapped under "P" and the whole result compared, so a state for any
    // other project fails the case too.
    EXPECT_EQ(states, Json({{"P", c.expected}})) << c.name;
  }
  // A request for a project the log knows nothing else of makes its state, as any record does;
  // one without a project makes none.
  EXPECT_EQ(fold({foldRecord("q1", "review_requested", "", kT1),
                  foldRecord("w1", "review_request_withdrawn", "", kT2)}),
            Json::object());
}

}  // namespace
