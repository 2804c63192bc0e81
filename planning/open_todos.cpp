// Open to-dos of a snapshot project, with the notes a reviewer needs beside each title.
#include "planning/open_todos.h"

#include <algorithm>
#include <ctime>

namespace {

// The local calendar day of an instant: a due date is a day in the user's own time zone.
std::string localDay(OVInstant instant) {
  const std::time_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(instant.time_since_epoch()).count();
  std::tm parts{};
  // The conversion follows the process's current zone, so 2026-12-20T23:30:00Z reads as 2026-12-21
  // thirteen hours ahead of UTC. If it fails, OVISODay still supplies a day for the note.
  if (localtime_r(&seconds, &parts) == nullptr) return OVISODay(instant);
  char text[32];
  // A zero result means the text did not fit and the buffer's contents are unspecified, so it must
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
    // The object check comes first because `children` may hold bare strings. A missing status is
    // an empty optional, which never equals "open".
    if (!child.is_object() || OVText(child, "status") != "open") continue;
    OVOpenTodo todo;
    auto title = OVText(child, "title");
    todo.title = title && !title->empty() ? *title : std::string(kOVUntitledTodo);
    todo.due = OVDateMember(child, "due_date");
    // Strictly before: a to-do due exactly at `now` is not overdue, while one due three hours
    // earlier on the same day already is.
    todo.overdue = todo.due && *todo.due < now;
    // `waiting` is read only beside a later start, so a wait that has ended leaves neither a start
    // nor a flag.
    if (auto start = OVDateMember(child, "activation_date"); start && *start > now) {
      todo.start = start;
      todo.waiting = OVBool(child, "waiting");
    }
    todo.blocked = OVBool(child, "blocked");
    todo.id = OVText(child, "id").value_or("");
    // Negative numbers become 0, which OVOpenTodoLine takes as no number to show.
    todo.number = std::max<int64_t>(0, OVInteger(child, "number"));
    todo.priority = OVText(child, "priority").value_or("");
    if (const Json* tags = OVList(child, "tags")) {
      for (const Json& tag : *tags) {
        // get<std::string> throws on other types, so a tag that is not a text is skipped and the
        // rest are kept.
        if (tag.is_string()) todo.tags.push_back(tag.get<std::string>());
      }
    }
    todo.annotations = std::max<int64_t>(0, OVInteger(child, "annotation_count"));
    if (const Json* urgency = OVMember(child, "urgency"); urgency && urgency->is_number()) {
      todo.urgency = urgency->get<double>();
    }
    todos.push_back(std::move(todo));
  }
  // Each key decides only where the two differ, and full ties keep the snapshot's order. Undated
  // to-dos with urgency 2 and 5 come out as 5, 2, after every dated one.
  std::stable_sort(todos.begin(), todos.end(), [](const OVOpenTodo& a, const OVOpenTodo& b) {
    if (a.overdue != b.overdue) return a.overdue;
    if (a.due.has_value() != b.due.has_value()) return a.due.has_value();
    // Both or neither have a due date by now, so testing `a.due` alone makes both dereferences
    // valid.
    if (a.due && *a.due != *b.due) return *a.due < *b.due;
    return a.urgency > b.urgency;
  });
  return todos;
}

std::vector<std::string> OVDoneTodosSince(const Json& project, std::optional<OVInstant> since) {
  std::vector<std::pair<OVInstant, std::string>> done;
  if (const Json* children = OVList(project, "children")) {
    for (const Json& child : *children) {
      if (!child.is_object() || OVText(child, "status") != "completed") continue;
      const std::optional<OVInstant> completed = OVDateMember(child, "completion_date");
      // Without a completion time a to-do is dropped even when `since` is empty. One completed
      // exactly at `since` is left out too.
      if (!completed || (since && *completed <= *since)) continue;
      auto title = OVText(child, "title");
      done.emplace_back(*completed,
                        title && !title->empty() ? *title : std::string(kOVUntitledTodo));
    }
  }
  // Compares times only, so to-dos completed at the same instant stay in snapshot order.
  std::stable_sort(done.begin(), done.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> titles;
  for (auto& [when, title] : done) titles.push_back(std::move(title));
  return titles;
}

std::vector<OVOpenTodo> OVOpenTodosInSnapshot(const Json& snapshot, const std::string& projectID,
                                              OVInstant now) {
  const Json* projects = OVList(snapshot, "projects");
  // An empty id finds nothing, even if a listed project has an empty `id` text.
  if (projects == nullptr || projectID.empty()) return {};
  for (const Json& project : *projects) {
    // The first listing of an id wins; later duplicates are not merged in.
    if (OVText(project, "id") == projectID) return OVOpenTodos(project, now);
  }
  return {};
}

std::vector<std::string> OVOpenTodoNotes(const OVOpenTodo& todo) {
  std::vector<std::string> notes;
  if (todo.due) {
    // `overdue` was settled by instant in OVOpenTodos; only the day shown depends on the local
    // zone.
    notes.push_back((todo.overdue ? "overdue since " : "due ") + localDay(*todo.due));
  }
  if (todo.start) {
    notes.push_back((todo.waiting ? "waiting until " : "starts ") + localDay(*todo.start));
  }
  if (todo.blocked) notes.push_back("blocked");
  if (!todo.priority.empty()) notes.push_back("priority " + todo.priority);
  if (!todo.tags.empty()) {
    std::string tags;
    for (const std::string& tag : todo.tags) tags += (tags.empty() ? "+" : " +") + tag;
    notes.push_back(tags);
  }
  if (todo.annotations > 0) {
    notes.push_back(std::to_string(todo.annotations) +
                    (todo.annotations == 1 ? " annotation" : " annotations"));
  }
  return notes;
}

std::string OVOpenTodoLine(const OVOpenTodo& todo) {
  std::string line =
      todo.number > 0 ? "#" + std::to_string(todo.number) + " " + todo.title : todo.title;
  const std::vector<std::string> notes = OVOpenTodoNotes(todo);
  // The first note brings the dash and later ones the dot, as in "#12 File taxes — overdue since
  // 2026-12-01 · priority H".
  for (std::size_t i = 0; i < notes.size(); ++i) line += (i == 0 ? " — " : " · ") + notes[i];
  return line;
}
