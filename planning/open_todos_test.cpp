/*
 * Checks the path from project JSON to finished lines, and the project lookup by id. The fixture
 * fixes the time zone and now because the notes depend on both. The zone decides the printed day;
 * now decides overdue and whether a start is still shown.
 */
#include "planning/open_todos.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// UTC keeps the local calendar days of the table fixed.
class OpenTodosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // tzset makes the C library take up the new TZ, which localtime_r alone need not do.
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
