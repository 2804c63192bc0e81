// Open to-dos of a snapshot project, with the notes a reviewer needs beside each title.
#include "planning/open_todos.h"

#include <ctime>

namespace {

// The local calendar day of an instant: a due date is a day in the user's own time zone.
std::string localDay(OVInstant instant) {
  const std::time_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(instant.time_since_epoch()).count();
  std::tm parts{};
  // Falls back to OVISODay's text when the instant has no local breakdown.
  if (localtime_r(&seconds, &parts) == nullptr) return OVISODay(instant);
  char text[32];
  // A result of 0 means the text did not fit and the buffer's contents are unspecified, so it must
  // not be returned.
  if (std::strftime(text, sizeof text, "%Y-%m-%d", &parts) == 0) return OVISODay(instant);
  return text;
}

}  // namespace

std::vector<OVOpenTodo> OVOpenTodos(const Json& project, OVInstant now) {
  std::vector<OVOpenTodo> todos;
  const Json* children = OVList(project, "children");
  if (children == nullptr) return todos;
  for (const Json& child : *children) {
    // A missing status compares unequal to "open", so such a child is skipped too.
    if (!child.is_object() || OVText(child, "status") != "open") continue;
    OVOpenTodo todo;
    auto title = OVText(child, "title");
    todo.title = title && !title->empty() ? *title : std::string(kOVUntitledTodo);
    todo.due = OVDateMember(child, "due_date");
    // Compares instants, not days: due at 09:00 and seen at 12:00 the same day is overdue, while
    // due exactly now is not.
    todo.overdue = todo.due && *todo.due < now;
    // Start and waiting are set together, so waiting is never true here without a start; a start
    // equal to now counts as begun.
    if (auto start = OVDateMember(child, "activation_date"); start && *start > now) {
      todo.start = start;
      todo.waiting = OVBool(child, "waiting");
    }
    todo.blocked = OVBool(child, "blocked");
    todos.push_back(std::move(todo));
  }
  return todos;
}

std::vector<OVOpenTodo> OVOpenTodosInSnapshot(const Json& snapshot, const std::string& projectID,
                                              OVInstant now) {
  const Json* projects = OVList(snapshot, "projects");
  if (projects == nullptr || projectID.empty()) return {};
  for (const Json& project : *projects) {
    // The first project with the id wins; later duplicates are not looked at.
    if (OVText(project, "id") == projectID) return OVOpenTodos(project, now);
  }
  return {};
}

std::vector<std::string> OVOpenTodoNotes(const OVOpenTodo& todo) {
  std::vector<std::string> notes;
  if (todo.due) {
    notes.push_back((todo.overdue ? "overdue since " : "due ") + localDay(*todo.due));
  }
  if (todo.start) {
    notes.push_back((todo.waiting ? "waiting until " : "starts ") + localDay(*todo.start));
  }
  if (todo.blocked) notes.push_back("blocked");
  return notes;
}

std::string OVOpenTodoLine(const OVOpenTodo& todo) {
  std::string line = todo.title;
  const std::vector<std::string> notes = OVOpenTodoNotes(todo);
  // Two notes give "title — a · b": only the first is preceded by the dash.
  for (std::size_t i = 0; i < notes.size(); ++i) line += (i == 0 ? " — " : " · ") + notes[i];
  return line;
}
