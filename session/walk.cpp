/*
 * Turns the store's session responses into a view that a face can draw, and runs the user's
 * actions on the walk. Most actions go through take(), which keeps the new response, loads the
 * snapshot again and rebuilds the context; a failure leaves those three alone and records the
 * error. view() stores nothing and derives the picture from them at each call. Moving to another
 * project is answered first from the stored snapshot, and refreshIfPending() then reads the
 * project from its source. settle() comes before an action that could leave a half-finished to-do
 * change behind.
 */
#include "session/walk.h"

#include <glib.h>

#include <sstream>
#include <utility>

#include "planning/health.h"
#include "platform/log_follower.h"
#include "source/project_source.h"
#include "store/roots.h"
#include "store/state_fold.h"
#include "store/store.h"

namespace {

constexpr std::string_view kNotInLastScan = "This project is not in the last scan.";
constexpr std::string_view kCompleteTitle = "Review complete";
constexpr std::string_view kCompleteDetail = "No projects remain in this review session.";
constexpr std::string_view kCompleteMessage = "Review queue is complete.";
constexpr std::string_view kStoppedTitle = "Review stopped";
constexpr std::string_view kStoppedDetail = "The review was stopped. Start it again to go on.";

std::string remainingText(int64_t remaining) {
  return std::to_string(remaining) +
         (remaining == 1 ? " project remaining" : " projects remaining");
}

}  // namespace

const std::vector<int64_t>& OVIntervalChoices() {
  static const std::vector<int64_t> choices = {2, 3, 7, 14, 30, 60, 90};
  return choices;
}

std::string OVIntervalChoicesText() {
  std::string text;
  for (int64_t days : OVIntervalChoices()) {
    if (!text.empty()) text += ", ";
    text += std::to_string(days);
  }
  return text;
}

std::string OVErrorText(const OVStoreError* error) {
  return error != nullptr && !error->message.empty() ? error->message
                                                     : std::string(kOVFallbackErrorText);
}

// A project with two notes, A and B, and 3 left gives "3 projects remaining", a blank line, then A
// and B on bulleted lines of their own. An unresolved head takes the same path with its single
// note.
std::string OVWalkView::detail() const {
  switch (state) {
    case OVWalkState::Complete:
      return std::string(kCompleteDetail);
    case OVWalkState::Stopped:
      return remainingText + "\n\n" + std::string(kStoppedDetail);
    case OVWalkState::Project:
    case OVWalkState::Unresolved:
      break;
  }
  std::string text = remainingText;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    text += i == 0 ? "\n\n\u2022 " : "\n\u2022 ";
    text += notes[i];
  }
  return text;
}

std::string OVWalkView::intervalText() const {
  if (state != OVWalkState::Project) return std::string();
  return "Review again every: " + std::to_string(intervalDays) + " days";
}

// The local root also holds files such as session.lock, so it is followed by the names of the two
// files the view is built from.
void OVFollowWalk(OVLogFollower& follower, const std::vector<std::string>& sourceFolders) {
  follower.follow(OVEventsRoot());
  follower.follow(OVLocalRoot(), {"session.json", "snapshot.json"});
  for (const std::string& folder : sourceFolders) follower.follow(folder);
}

OVWalkView OVViewOfWalk(const Json& response, const Json& snapshot,
                        const std::function<bool(const std::string&)>& canShow, OVInstant now) {
  return OVViewOfWalk(response, snapshot, canShow, now, OVWalkContext());
}

namespace {

// The pointer leads into the given snapshot, so it is good only while that snapshot lives
// unchanged. Null means that no project has the id.
const Json* projectInSnapshot(const Json& snapshot, const std::string& projectID) {
  if (const Json* projects = OVList(snapshot, "projects")) {
    for (const Json& project : *projects) {
      if (OVText(project, "id") == projectID) return &project;
    }
  }
  return nullptr;
}

// When the next project falls due after this walk, and how many fall due in the coming week.
std::vector<std::string> outlookOf(const Json& forecast) {
  // No forecast gives no lines at all, while a forecast without a due project gives the sentence
  // about the coming year.
  const Json* days = OVList(forecast, "forecast");
  if (days == nullptr) return {};
  std::optional<std::string> next;
  int64_t week = 0;
  for (const Json& day : *days) {
    const int64_t count = OVInteger(day, "project_count");
    if (count <= 0) continue;
    // The first day with a project wins, so the days must come in date order. With 2 projects on
    // day 3, 1 on day 7 and 4 on day 9, the date is that of day 3 and the week's count is 3.
    if (!next) next = OVText(day, "date");
    if (OVInteger(day, "day") <= 7) week += count;
  }
  if (!next) return {"No project falls due in the coming year."};
  return {"The next project falls due on " + *next + ".",
          std::to_string(week) + (week == 1 ? " project falls" : " projects fall") +
              " due in the coming week."};
}

}  // namespace

OVWalkView OVViewOfWalk(const Json& response, const Json& snapshot,
                        const std::function<bool(const std::string&)>& canShow, OVInstant now,
                        const OVWalkContext& context) {
  OVWalkView view;
  const Json* current = OVObject(response, "current");
  const std::optional<std::string> head = OVNonEmptyText(response, "project_id");
  view.remaining = OVInteger(response, "remaining");
  // The order of the tests decides the state: neither member means complete, a project_id alone
  // means unresolved, and a current project is either stopped or under review.
  if (current == nullptr && !head) {
    view.state = OVWalkState::Complete;
    view.remaining = 0;
    view.title = kCompleteTitle;
    view.message = OVText(response, "message").value_or(std::string(kCompleteMessage));
    view.outlook = outlookOf(context.forecast);
    return view;
  }
  view.remainingText = remainingText(view.remaining);
  if (current == nullptr) {
    // The store answers a head it cannot resolve as active whatever the record says: it can
    // only be skipped past (or the walk stopped), never reviewed.
    view.state = OVWalkState::Unresolved;
    view.projectID = *head;
    view.title = *head;
    view.notes.push_back(std::string(kNotInLastScan));
    view.canSkip = true;
    return view;
  }
  view.projectID = OVText(*current, "id").value_or("");
  // The record holds active as a number or a boolean, depending on which operation wrote it last,
  // so it is read by its truth value.
  if (!OVTruth(response, "active")) {
    view.state = OVWalkState::Stopped;
    view.title = kStoppedTitle;
    return view;
  }
  view.state = OVWalkState::Project;
  view.title = OVText(*current, "name").value_or(std::string(kOVUntitledProject));
  view.intervalDays = OVInteger(*current, "interval_days");
  if (view.intervalDays == 0) view.intervalDays = kOVDefaultIntervalDays;
  if (const Json* health = OVList(*current, "health")) {
    for (const Json& signal : *health) {
      if (signal.is_string()) view.notes.push_back(signal.get<std::string>());
    }
  }
  // An empty canShow counts as able to show everything; calling it would throw.
  view.unshowable = !view.projectID.empty() && canShow && !canShow(view.projectID);
  if (view.unshowable) {
    view.unshowableNotice = "This project cannot be shown in " + OVSourceDisplayName() +
                            ": its name holds a character that a context filter cannot carry. "
                            "Its open to-dos are below; Reviewed marks it.";
  }
  if (!view.projectID.empty()) view.todos = OVOpenTodosInSnapshot(snapshot, view.projectID, now);
  view.canReview = true;
  view.canSkip = true;
  view.canSetInterval = true;
  view.canShowAgain = !view.unshowable;
  view.canChangeTodos = context.takesTodoChanges && !view.projectID.empty();
  view.requestReason = OVText(context.state, "review_request_reason").value_or("");
  if (!view.requestReason.empty()) view.notes.push_back("Requested because: " + view.requestReason);
  // A project never reviewed has no "since": its whole history would not help decide.
  const std::optional<OVInstant> reviewed = OVDateMember(context.state, "last_reviewed_at");
  // Both are needed: the project's entry holds the to-dos, and the review date says from when to
  // list them.
  if (const Json* project = projectInSnapshot(snapshot, view.projectID); project && reviewed) {
    view.doneSinceReview = OVDoneTodosSince(*project, reviewed);
  }
  return view;
}

std::vector<std::string> OVSplitTypedWords(const std::string& text) {
  std::vector<std::string> words;
  gchar** argv = nullptr;
  gint argc = 0;
  // Quotes group words as in a shell: "buy milk" in double quotes followed by home gives two
  // words. On failure argv is not set, so there is nothing to free, and empty text also fails here
  // and ends as an empty list below.
  if (g_shell_parse_argv(text.c_str(), &argc, &argv, nullptr)) {
    for (gint i = 0; i < argc; ++i) words.emplace_back(argv[i]);
    g_strfreev(argv);
    return words;
  }
  // An apostrophe in "Don't forget" is a word, not an open quote.
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The last good response stays in place, so view() can still draw the project next to the error.
void OVWalk::fail(const OVStoreError& error) {
  error_ = error;
  failed_ = true;
}

void OVWalk::take(std::optional<Json> response, const OVStoreError& error) {
  ++operations_;
  if (!response) {
    fail(error);
    return;
  }
  response_ = std::move(*response);
  // Another process may have scanned since: the to-dos come from the snapshot as it is now.
  snapshot_ = store_.loadSnapshot(nullptr).value_or(Json::object());
  failed_ = false;
  readContext();
}

// Starting from an empty context keeps the previous project's state or an old forecast from
// showing with the new response.
void OVWalk::readContext() {
  context_ = OVWalkContext();
  context_.takesTodoChanges = store_.sourceTakesTodoChanges();
  const Json* current = OVObject(response_, "current");
  if (current != nullptr) {
    if (std::optional<std::string> id = OVText(*current, "id")) {
      OVStoreError ignored;
      const Json states = store_.statesFromEvents(store_.allEvents(&ignored));
      if (const Json* state = OVObject(states, *id)) context_.state = *state;
    }
  } else if (!OVNonEmptyText(response_, "project_id")) {
    // The walk is over: what comes next, for its last screen.
    OVStoreError ignored;
    // A year of days, to match the sentence outlookOf() gives when nothing falls due.
    context_.forecast = store_.forecastForDays(365, &ignored).value_or(Json());
  }
}

// The flag is cleared before the read, so a failed read is not repeated through it. True means
// that a refresh was due, not that it brought anything new.
bool OVWalk::refreshIfPending() {
  if (!refreshPending_) return false;
  refreshPending_ = false;
  refreshProject();
  return true;
}

void OVWalk::refreshProject() {
  // After a failure nothing is read, so the error and the picture it belongs to stay as they are.
  if (failed_ || !context_.takesTodoChanges || OVObject(response_, "current") == nullptr) return;
  OVStoreError error;
  // A failed read is dropped without an error, and unfinished_ stays set, so the next settle()
  // tries again.
  if (std::optional<Json> response = store_.refreshCurrentProject(&error)) {
    // This read is the one a step or an unfinished to-do change was waiting for.
    unfinished_ = false;
    refreshPending_ = false;
    response_ = std::move(*response);
    snapshot_ = store_.loadSnapshot(nullptr).value_or(Json::object());
  }
}

// A failed start goes to the caller through error and leaves the walk untouched; it is neither
// counted nor kept as the walk's own error.
bool OVWalk::start(bool refresh, OVStoreError* error) {
  std::optional<Json> response = store_.startSessionRefreshing(refresh, error);
  if (!response) return false;
  take(std::move(response), OVStoreError());
  return true;
}

// Unlike take(), this counts no operation and does not clear an earlier failure.
void OVWalk::show(Json response) {
  response_ = std::move(response);
  snapshot_ = store_.loadSnapshot(nullptr).value_or(Json::object());
  readContext();
}

// The store finishes only the newest to-do change, and only for the project at the head of the
// queue. A further change or a step to another project would put the unfinished one out of its
// reach, so it is finished first.
void OVWalk::settle() {
  if (unfinished_) refreshProject();
}

void OVWalk::reviewed() {
  settle();
  // Taken after settle(), so that it reflects the project as just read. A project the source
  // cannot show is marked without the check that it is visible.
  const OVWalkView shown = view();
  OVStoreError error;
  take(store_.markCurrentVerifyingVisible(!shown.unshowable, &error), error);
  refreshPending_ = !failed_;
}

void OVWalk::skip() {
  settle();
  OVStoreError error;
  take(store_.skipCurrent(&error), error);
  refreshPending_ = !failed_;
}

void OVWalk::undo() {
  settle();
  OVStoreError error;
  // The store chooses what is taken back: the latest to-do change if it came after the last
  // review, otherwise that review.
  take(store_.undoLastReview(&error), error);
  refreshPending_ = !failed_;
}

void OVWalk::changeTodo(int kind, const std::string& todoID, const std::string& text) {
  OVTodoRequest request;
  // The cast is unchecked, so kind must be one of the values of OVTodoRequest::Kind.
  request.kind = static_cast<OVTodoRequest::Kind>(kind);
  request.todoID = todoID;
  request.words = OVSplitTypedWords(text);
  // A completion is drawn as the source expects it to leave the project, then read afresh
  // (refreshIfPending): the list loses the to-do without waiting for that read.
  request.readLater = request.kind == OVTodoRequest::Kind::Complete;
  settle();
  OVStoreError error;
  take(store_.changeTodo(request, &error), error);
  // Only an unfinished change carries this member; for any other, take() has already loaded the
  // stored result.
  if (failed_ || !response_.contains("project_as_changed")) return;
  const Json entry = response_["project_as_changed"];
  response_.erase("project_as_changed");
  const std::string projectID = OVText(entry, "id").value_or("");
  if (OVList(snapshot_, "projects") != nullptr) {
    // Only the copy in memory changes. The store left the snapshot file as it was, so without this
    // the view would still list the completed to-do.
    for (Json& project : snapshot_["projects"]) {
      if (OVText(project, "id") == projectID) project = entry;
    }
  }
  // Set after take(), and for two readers: refreshIfPending() follows the second flag, settle()
  // the first, and whichever reads first clears both.
  unfinished_ = true;
  refreshPending_ = true;
}

void OVWalk::addTodo(const std::string& text) {
  changeTodo(static_cast<int>(OVTodoRequest::Kind::Add), std::string(), text);
}

void OVWalk::completeTodo(const std::string& todoID) {
  changeTodo(static_cast<int>(OVTodoRequest::Kind::Complete), todoID, std::string());
}

void OVWalk::modifyTodo(const std::string& todoID, const std::string& modification) {
  changeTodo(static_cast<int>(OVTodoRequest::Kind::Modify), todoID, modification);
}

void OVWalk::annotateTodo(const std::string& todoID, const std::string& text) {
  changeTodo(static_cast<int>(OVTodoRequest::Kind::Annotate), todoID, text);
}

std::vector<std::string> OVWalk::sourceFolders() const {
  return store_.sourceDataFolders();
}

void OVWalk::setInterval(int64_t days) {
  settle();
  const OVWalkView shown = view();
  if (!shown.canSetInterval || shown.projectID.empty()) return;
  OVStoreError error;
  if (!store_.setInterval(days, shown.projectID, std::string(kOVReviewIntervalReason),
                          std::string(kOVReviewIntervalSource), &error)) {
    // This path does not reach take(), so it counts the operation itself; either way a call counts
    // once.
    ++operations_;
    fail(error);
    return;
  }
  // setInterval() does not return a session response, so the current item is asked for again and
  // brings the new interval with it.
  take(store_.currentSessionItem(nullptr), OVStoreError());
}

void OVWalk::showAgain() {
  ++operations_;
  OVStoreError error;
  if (store_.openCurrentProject(&error)) {
    // Cleared first, because refreshProject() does nothing while a failure stands. In the other
    // branch settle() runs before fail() for the same reason.
    failed_ = false;
    refreshProject();
  } else {
    settle();
    fail(error);
  }
}

void OVWalk::reread() {
  show(store_.currentSessionItem(nullptr));
  refreshProject();
}

bool OVWalk::stop(OVStoreError* error) {
  // An unfinished change is completed while its project is still shown; an error of the stop
  // itself goes to the caller, not into the walk.
  settle();
  return store_.stopSession(error).has_value();
}

OVWalkView OVWalk::view() const {
  // The time is taken at each call, so the same stored data can give a different view later.
  return OVViewOfWalk(
      response_, snapshot_, [this](const std::string& id) { return store_.canShowProjectID(id); },
      OVNow(), context_);
}
