#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/error.h"
#include "store/json.h"
#include "store/store.h"

// What the terminal shows of the walk, built from the last session response and the stored
// snapshot: the same words on the full screen and in the line mode.
struct OVReviewBlock {
  bool complete = false;           // no current project: `message` says so
  std::string message;             // "Review queue is complete." when complete
  std::string name;                // the current project's name, or its id when unresolved
  std::string remaining;           // "3 projects remaining"
  std::string interval;            // "Review again every: 7 days"
  std::vector<std::string> notes;  // the health signals, then a word on an unresolved head
  std::vector<std::string> todos;  // one line per open to-do, with its notes
  std::vector<bool> overdue;       // beside `todos`: the to-do's due date has passed
};

// The walk as the terminal drives it: one store, the operations the panel's buttons call with
// the same arguments, and the last response kept for drawing. A refused operation keeps the
// last response and leaves its message in `failure` until the next operation.
class OVTerminalWalk {
 public:
  explicit OVTerminalWalk(OVReviewStore& store) : store_(store) {}

  // Starts or resumes the walk as `start` does. Nothing with the store's error on failure.
  bool start(bool refresh, OVStoreError* error);
  // The keys: Reviewed (marking checks what the source shows), Skip, Undo, the interval of the
  // current project, showing it in the source again.
  void reviewed();
  void skip();
  void undo();
  void setInterval(int64_t days);
  void showAgain();
  // Reads the session and the snapshot again: something changed elsewhere.
  void reread();
  // Stops the walk as `stop` does; the walk stays resumable.
  bool stop(OVStoreError* error);

  OVReviewBlock block() const;
  // The current project's id (or the unresolved head's), when there is one.
  std::optional<std::string> currentID() const;
  const std::string& failure() const { return failure_; }
  // Counts the operations that wrote or asked the store: each one's response already holds
  // every change made before it, elsewhere too.
  uint64_t operations() const { return operations_; }
  void clearFailure() { failure_.clear(); }

  // The panel's interval choices.
  static const std::vector<int64_t>& intervalChoices();

 private:
  void take(std::optional<Json> response, const OVStoreError& error);

  OVReviewStore& store_;
  Json response_ = Json::object();
  Json snapshot_ = Json::object();
  std::string failure_;
  uint64_t operations_ = 0;
};
