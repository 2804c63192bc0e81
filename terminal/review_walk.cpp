/*
 * Passes the walk's operations to the store and turns what comes back into the words both faces
 * show. Reviewed, skip and undo go through take(), which replaces the kept response and snapshot
 * after a success and leaves both alone after a refusal. block() and currentID() read that kept
 * state without asking the store, so drawing is possible at any moment; before start() succeeds
 * both values are empty objects.
 */
#include "terminal/review_walk.h"

#include <utility>

#include "planning/open_todos.h"
#include "store/clock.h"

namespace {

// Callers take an empty failure to mean that nothing went wrong, so a refusal without a message
// still needs words.
std::string messageOf(const OVStoreError& error) {
  return error.message.empty() ? std::string("The operation could not be completed.")
                               : error.message;
}

}  // namespace

const std::vector<int64_t>& OVTerminalWalk::intervalChoices() {
  static const std::vector<int64_t> choices = {2, 3, 7, 14, 30, 60, 90};
  return choices;
}

void OVTerminalWalk::take(std::optional<Json> response, const OVStoreError& error) {
  // Refusals count too: the loops compare this number before and after handling keys to decide
  // whether pending file changes can be forgotten.
  ++operations_;
  if (response) {
    response_ = std::move(*response);
    // Another process may have scanned since: the to-dos come from the snapshot as it is now.
    snapshot_ = store_.loadSnapshot(nullptr).value_or(Json::object());
    failure_.clear();
  } else {
    failure_ = messageOf(error);
  }
}

bool OVTerminalWalk::start(bool refresh, OVStoreError* error) {
  std::optional<Json> response = store_.startSessionRefreshing(refresh, error);
  if (!response) return false;
  response_ = std::move(*response);
  snapshot_ = store_.loadSnapshot(nullptr).value_or(Json::object());
  return true;
}

void OVTerminalWalk::reviewed() {
  OVStoreError error;
  // `error` is passed on by reference, so take() reads it after the store call has filled it,
  // whichever argument is evaluated first.
  take(store_.markCurrentVerifyingVisible(true, &error), error);
}

void OVTerminalWalk::skip() {
  OVStoreError error;
  take(store_.skipCurrent(&error), error);
}

void OVTerminalWalk::undo() {
  OVStoreError error;
  take(store_.undoLastReview(&error), error);
}

void OVTerminalWalk::setInterval(int64_t days) {
  std::optional<std::string> id = currentID();
  // Without a current project nothing is counted and an earlier failure stays in place.
  if (!id) return;
  ++operations_;
  OVStoreError error;
  if (!store_.setInterval(days, *id, std::string("Changed during project review."),
                          std::string("review_window"), &error)) {
    failure_ = messageOf(error);
    return;
  }
  failure_.clear();
  // The days shown come from the response, so the snapshot is not loaded again here.
  response_ = store_.currentSessionItem(nullptr);
}

void OVTerminalWalk::showAgain() {
  ++operations_;
  OVStoreError error;
  if (store_.openCurrentProject(&error)) {
    failure_.clear();
  } else {
    failure_ = messageOf(error);
  }
}

// Not counted as an operation, and failure_ is left alone, so a refusal stays readable when
// something changes elsewhere.
void OVTerminalWalk::reread() {
  response_ = store_.currentSessionItem(nullptr);
  snapshot_ = store_.loadSnapshot(nullptr).value_or(Json::object());
}

bool OVTerminalWalk::stop(OVStoreError* error) {
  return store_.stopSession(error).has_value();
}

std::optional<std::string> OVTerminalWalk::currentID() const {
  if (const Json* current = OVObject(response_, "current")) return OVText(*current, "id");
  return OVNonEmptyText(response_, "project_id");
}

OVReviewBlock OVTerminalWalk::block() const {
  OVReviewBlock block;
  const Json* current = OVObject(response_, "current");
  std::optional<std::string> unresolved = OVNonEmptyText(response_, "project_id");
  // Three cases follow: neither value means complete, only `project_id` means an unresolved head,
  // and `current` gives the full block.
  if (current == nullptr && !unresolved) {
    block.complete = true;
    block.message = OVText(response_, "message").value_or("Review queue is complete.");
    return block;
  }
  const int64_t remaining = OVInteger(response_, "remaining");
  block.remaining =
      std::to_string(remaining) + (remaining == 1 ? " project remaining" : " projects remaining");
  if (current == nullptr) {
    block.name = *unresolved;
    block.notes.push_back("This project is not in the last scan.");
    return block;
  }
  block.name = OVText(*current, "name").value_or("Untitled Project");
  int64_t days = OVInteger(*current, "interval_days");
  // A zero is shown as 7, so the line never reads "every: 0 days".
  if (days == 0) days = 7;
  block.interval = "Review again every: " + std::to_string(days) + " days";
  if (const Json* health = OVList(*current, "health")) {
    for (const Json& signal : *health) {
      // get<std::string>() throws on another JSON type, so such entries are passed over.
      if (signal.is_string()) block.notes.push_back(signal.get<std::string>());
    }
  }
  const std::string id = OVText(*current, "id").value_or("");
  for (const OVOpenTodo& todo : OVOpenTodosInSnapshot(snapshot_, id, OVNow())) {
    block.todos.push_back(OVOpenTodoLine(todo));
    block.overdue.push_back(todo.overdue);
  }
  return block;
}
