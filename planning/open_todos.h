#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/clock.h"
#include "store/json.h"

// The open to-dos of one snapshot project as a review shows them: the panel's list and the
// terminal review draw the same rows, so both read them from here. Pure: reads the stored
// snapshot only, never the source.

struct OVOpenTodo {
  std::string id;                  // the source's id of the to-do (Taskwarrior: its UUID)
  int64_t number = 0;              // the number the source shows it by (`task 12 …`), or 0
  std::string title;               // "Untitled To-Do" when the to-do has none
  std::string priority;            // Taskwarrior's priority (H, M, L), or empty
  std::vector<std::string> tags;   // its own tags
  int64_t annotations = 0;         // how many annotations it has
  double urgency = 0;              // Taskwarrior's urgency, 0 when the source has none
  std::optional<OVInstant> due;    // the to-do's own `due_date`
  std::optional<OVInstant> start;  // `activation_date`, only while it is later than now
  bool waiting = false;            // the later start is a wait (Taskwarrior's `wait`)
  bool blocked = false;            // it depends on another open to-do
  bool overdue = false;            // `due` has passed
};

// The open to-dos of `project` (entries of `children` whose `status` is "open") in the order a
// reviewer acts on them: overdue first, then by due date (dated before undated), then by
// urgency, highest first; otherwise in the snapshot's order. Members of the wrong type count as
// missing.
std::vector<OVOpenTodo> OVOpenTodos(const Json& project, OVInstant now);

// The open to-dos of the snapshot project with `projectID`; none when it is not there.
std::vector<OVOpenTodo> OVOpenTodosInSnapshot(const Json& snapshot, const std::string& projectID,
                                              OVInstant now);

// The notes after a to-do's title, in the order due, start, blocked, priority, tags,
// annotations, each one plain words so that colour is never needed: "overdue since
// 2026-12-01", "due 2026-12-20", "waiting until 2026-12-24", "starts 2026-12-24", "blocked",
// "priority H", "+errand +home", "2 annotations". Dates are local calendar days.
std::vector<std::string> OVOpenTodoNotes(const OVOpenTodo& todo);

// One line: the number ("#12 ") when the source gives one, the title, then the notes joined by
// " · " after " — " (no notes: no dash).
std::string OVOpenTodoLine(const OVOpenTodo& todo);

// The titles of the project's to-dos completed after `since` (every completed one when there
// is no `since`), latest first: what was done since the last review. Only a source that gives
// completion times (`completion_date`) lists any.
std::vector<std::string> OVDoneTodosSince(const Json& project, std::optional<OVInstant> since);

inline constexpr std::string_view kOVUntitledTodo = "Untitled To-Do";
