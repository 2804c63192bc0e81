#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "planning/open_todos.h"
#include "store/clock.h"
#include "store/error.h"
#include "store/json.h"

class OVLogFollower;
class OVReviewStore;

// The walk as every face shows it. A face (the panel, the terminal review) draws an OVWalkView
// and turns keys and clicks into OVWalk's operations; what a session response means, which
// controls it offers and the walk's texts are decided here, once.

// --- The walk's facts ---

// The interval choices offered for a project, in days, in the order shown.
const std::vector<int64_t>& OVIntervalChoices();
// The choices as one text: "2, 3, 7, 14, 30, 60, 90".
std::string OVIntervalChoicesText();
// What a failure without a message of its own says.
inline constexpr std::string_view kOVFallbackErrorText = "The operation could not be completed.";
// The store error's message, or the fallback text when there is none.
std::string OVErrorText(const OVStoreError* error);
// The reason and source an interval changed during a review is recorded with.
inline constexpr std::string_view kOVReviewIntervalReason = "Changed during project review.";
inline constexpr std::string_view kOVReviewIntervalSource = "review_window";

// --- What a face shows ---

enum class OVWalkState {
  Project,     // a current project to review
  Unresolved,  // the queue's head is not in the last scan: it can only be skipped
  Stopped,     // projects remain, but the walk was stopped (by any face or command)
  Complete,    // nothing remains
};

struct OVWalkView {
  OVWalkState state = OVWalkState::Complete;
  std::string projectID;      // the current project, or the unresolved head; empty otherwise
  std::string title;          // the project's name, the head's id, or the ending's title
  std::string message;        // Complete: the response's own message ("Review queue is complete.")
  int64_t remaining = 0;      // the queue's length, the current project included
  std::string remainingText;  // "3 projects remaining" (empty when complete)
  int64_t intervalDays = 0;   // Project: the interval in force
  std::vector<std::string> notes;  // health signals, then a word on an unresolved head
  // Project: the source cannot show it (its name cannot be expressed there). Reviewed then
  // marks it without asking the source what it shows, and `unshowableNotice` says why.
  bool unshowable = false;
  std::string unshowableNotice;
  std::vector<OVOpenTodo> todos;  // Project: its open to-dos, from the stored snapshot

  // The controls this state offers; Undo and Stop are always offered (the store refuses an
  // undo with nothing to undo).
  bool canReview = false;
  bool canSkip = false;
  bool canSetInterval = false;
  bool canShowAgain = false;
  // Project: the source takes to-do changes (add, complete, modify, annotate).
  bool canChangeTodos = false;

  // Project: a review request's reason, when one was given.
  std::string requestReason;
  // Project: the titles of its to-dos completed since its last review, latest first.
  std::vector<std::string> doneSinceReview;
  // Complete: when the next project falls due and how many fall due in the coming week.
  std::vector<std::string> outlook;

  // The detail text under the title: the remaining count and the notes as bullets, or the
  // ending's words.
  std::string detail() const;
  // "Review again every: 7 days" (empty unless a project is current).
  std::string intervalText() const;
};

// Makes `follower` follow what a walk is made of: the shared events folder, and this computer's
// session and snapshot files. Every face follows the same files, so a walk moved anywhere (a
// face, a command, another computer) is redrawn everywhere.
// `sourceFolders` (the source's own data) are followed too, so that a to-do changed in another
// terminal is shown.
void OVFollowWalk(OVLogFollower& follower, const std::vector<std::string>& sourceFolders = {});

// Turns a session response into the view. `snapshot` is the stored snapshot the to-dos come
// from; `canShow` tells whether the source can show a project (null: every project).
OVWalkView OVViewOfWalk(const Json& response, const Json& snapshot,
                        const std::function<bool(const std::string&)>& canShow, OVInstant now);

// What the walk knows beside the response: the current project's state (its last review and
// an open request), whether the source takes to-do changes, and for the ending the forecast.
struct OVWalkContext {
  Json state = Json::object();  // the current project's state from the log
  bool takesTodoChanges = false;
  Json forecast;  // forecastForDays' answer, when the queue is complete
};
// The view with what the context adds: the request's reason, what was done since the last
// review, the to-do controls, the ending's outlook.
OVWalkView OVViewOfWalk(const Json& response, const Json& snapshot,
                        const std::function<bool(const std::string&)>& canShow, OVInstant now,
                        const OVWalkContext& context);

// Words typed as one line, split as a shell would (quotes group words); an unbalanced quote
// splits at spaces only, keeping the quote.
std::vector<std::string> OVSplitTypedWords(const std::string& text);

// The walk one face drives: the store's walking operations with the arguments every face uses,
// the last response kept for drawing. A refused operation keeps the last response and leaves
// its error until the next operation.
class OVWalk {
 public:
  explicit OVWalk(OVReviewStore& store) : store_(store) {}

  // Starts or resumes the walk as `start` does. False with the store's error on failure.
  bool start(bool refresh, OVStoreError* error);
  // Shows a response already read (a face that read the session itself).
  void show(Json response);
  // The walking operations. Reviewed asks the source what it shows unless the view says the
  // source cannot show the project.
  void reviewed();
  void skip();
  void undo();
  void setInterval(int64_t days);
  void showAgain();
  // The to-dos of the current project, through the source; `todoID` is the to-do's id or its
  // number, the text as typed.
  void addTodo(const std::string& text);
  void completeTodo(const std::string& todoID);
  void modifyTodo(const std::string& todoID, const std::string& modification);
  void annotateTodo(const std::string& todoID, const std::string& text);
  // After a step that shows another project (reviewed, skip, undo), its to-dos are read afresh
  // from a live source once the face has drawn the step: the next project is on the screen
  // without waiting for that read. True when it read (the face then draws again).
  bool refreshIfPending();
  // Reads the session and the snapshot again: something changed elsewhere. With a source that
  // takes to-do changes the current project is read afresh from it too.
  void reread();
  // The folders whose changes mean the source's own data changed, for the faces' follower.
  std::vector<std::string> sourceFolders() const;
  // Stops the walk as `stop` does; the walk stays resumable.
  bool stop(OVStoreError* error);

  OVWalkView view() const;
  const Json& response() const { return response_; }
  // The last refused operation's error; empty message when the last one succeeded.
  const OVStoreError& lastError() const { return error_; }
  bool failed() const { return failed_; }
  std::string failure() const { return failed_ ? OVErrorText(&error_) : std::string(); }
  void clearFailure() { failed_ = false; }
  // Counts the operations that wrote or asked the store: each one's response already holds
  // every change made before it, elsewhere too.
  uint64_t operations() const { return operations_; }

 private:
  void take(std::optional<Json> response, const OVStoreError& error);
  void fail(const OVStoreError& error);
  void changeTodo(int kind, const std::string& todoID, const std::string& text);
  // After a step that may show another project: its to-dos read afresh from a live source.
  void refreshProject();
  // Reads what the view needs beside the response (the log's state, the forecast).
  void readContext();
  // Finishes a to-do change drawn before it was read, before anything else is asked.
  void settle();

  OVReviewStore& store_;
  Json response_ = Json::object();
  Json snapshot_ = Json::object();
  OVWalkContext context_;
  OVStoreError error_;
  bool failed_ = false;
  uint64_t operations_ = 0;
  bool refreshPending_ = false;
  bool unfinished_ = false;  // the last to-do change was drawn before the source read it
};
