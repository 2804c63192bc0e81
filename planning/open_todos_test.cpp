#include "planning/open_todos.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// UTC keeps the local calendar days of the table fixed.
class OpenTodosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  const OVInstant now = *OVDateFromText("2026-12-17T12:00:00Z");
};

TEST_F(OpenTodosTest, KeepsOnlyOpenToDosWithTheirNotes) {
  const Json project = {
      {"id", "P"},
      {"children",
       {{{"status", "completed"}, {"title", "Done already"}},
        {{"status", "open"}, {"title", "File taxes"}, {"due_date", "2026-12-01T09:00:00Z"}},
        {{"status", "open"},
         {"title", "Call the bank"},
         {"due_date", "2026-12-20T09:00:00Z"},
         {"activation_date", "2026-12-18T00:00:00Z"},
         {"waiting", true},
         {"blocked", true}},
        {{"status", "open"}, {"activation_date", "2026-12-24T00:00:00Z"}},
        // A start that has begun is no note; a damaged date is no date.
        {{"status", "open"},
         {"title", "Now"},
         {"activation_date", "2026-12-01T00:00:00Z"},
         {"due_date", "soon"}},
        "not a to-do"}}};
  std::vector<std::string> lines;
  for (const OVOpenTodo& todo : OVOpenTodos(project, now)) lines.push_back(OVOpenTodoLine(todo));
  // Comparing the whole list checks order and omissions at once: six children go in and four lines
  // come out, as the completed one and the bare string are dropped.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "File taxes — overdue since 2026-12-01",
                       "Call the bank — due 2026-12-20 · waiting until 2026-12-18 · blocked",
                       "Untitled To-Do — starts 2026-12-24",
                       "Now",
                   }));
}

// The notes' days are the user's own calendar days: an instant near midnight falls on another
// day east and west of UTC. POSIX zone strings, so that no zone database is needed.
TEST_F(OpenTodosTest, DatesAreDaysInTheLocalZone) {
  const Json project = {{"children",
                         {{{"status", "open"},
                           {"title", "Late"},
                           {"due_date", "2026-12-01T02:00:00Z"},
                           {"activation_date", "2026-12-23T20:00:00Z"}},
                          {{"status", "open"},
                           {"title", "Soon"},
                           {"due_date", "2026-12-20T23:30:00Z"},
                           {"activation_date", "2026-12-19T11:30:00Z"},
                           {"waiting", true}}}}};
  const struct {
    const char* zone;
    std::vector<std::string> lines;
  } cases[] = {
      {"UTC0",
       {"Late — overdue since 2026-12-01 · starts 2026-12-23",
        "Soon — due 2026-12-20 · waiting until 2026-12-19"}},
      // Thirteen hours ahead (New Zealand's summer).
      {"<+13>-13",
       {"Late — overdue since 2026-12-01 · starts 2026-12-24",
        "Soon — due 2026-12-21 · waiting until 2026-12-20"}},
      // Eight hours behind (the North American Pacific coast's winter).
      {"<-08>8",
       {"Late — overdue since 2026-11-30 · starts 2026-12-23",
        "Soon — due 2026-12-20 · waiting until 2026-12-19"}},
  };
  for (const auto& row : cases) {
    setenv("TZ", row.zone, 1);
    tzset();
    std::vector<std::string> lines;
    for (const OVOpenTodo& todo : OVOpenTodos(project, now)) {
      lines.push_back(OVOpenTodoLine(todo));
    }
    EXPECT_EQ(lines, row.lines) << "TZ=" << row.zone;
  }
}

TEST_F(OpenTodosTest, FindsTheProjectInTheSnapshotOrNothing) {
  const Json snapshot = {{"projects",
                          {{{"id", "A"}, {"children", {{{"status", "open"}, {"title", "a"}}}}},
                           {{"id", "B"}, {"children", {{{"status", "open"}, {"title", "b"}}}}}}}};
  // Stops the test on a wrong count, so that [0] below is not read from an empty vector.
  ASSERT_EQ(OVOpenTodosInSnapshot(snapshot, "B", now).size(), 1u);
  EXPECT_EQ(OVOpenTodosInSnapshot(snapshot, "B", now)[0].title, "b");
  EXPECT_TRUE(OVOpenTodosInSnapshot(snapshot, "C", now).empty());
  EXPECT_TRUE(OVOpenTodosInSnapshot(Json::object(), "A", now).empty());
}

}  // namespace
