#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/clock.h"
#include "store/json.h"

// The open to-dos of one snapshot project as a review shows them: the panel's list and the
// terminal review draw the same rows, so both read them from here. Pure: reads the stored
// snapshot only, never the source.

struct OVOpenTodo {
  std::string title;               // "Untitled To-Do" when the to-do has none
  std::optional<OVInstant> due;    // the to-do's own `due_date`
  std::optional<OVInstant> start;  // `activation_date`, only while it is later than now
  bool waiting = false;            // the later start is a wait (Taskwarrior's `wait`)
  bool blocked = false;            // it depends on another open to-do
  bool overdue = false;            // `due` has passed
};

// The open to-dos of `project` (entries of `children` whose `status` is "open"), in the
// snapshot's order. Members of the wrong type count as missing.
std::vector<OVOpenTodo> OVOpenTodos(const Json& project, OVInstant now);

// The open to-dos of the snapshot project with `projectID`; none when it is not there.
std::vector<OVOpenTodo> OVOpenTodosInSnapshot(const Json& snapshot, const std::string& projectID,
                                              OVInstant now);

// The notes after a to-do's title, in the order due, start, blocked, each one plain words so
// that colour is never needed: "overdue since 2026-12-01", "due 2026-12-20",
// "waiting until 2026-12-24", "starts 2026-12-24", "blocked". Dates are local calendar days.
std::vector<std::string> OVOpenTodoNotes(const OVOpenTodo& todo);

// One line: the title, then the notes joined by " · " after " — " (just the title when there
// are none).
std::string OVOpenTodoLine(const OVOpenTodo& todo);

inline constexpr std::string_view kOVUntitledTodo = "Untitled To-Do";
