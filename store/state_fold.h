#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "store/event.h"
#include "store/json.h"

// The review interval of a project whose state sets none.
inline constexpr int64_t kOVDefaultIntervalDays = 7;

// The fold of the log into project states, one record at a time, for readers that need a
// project's state as it stood at some point of the log (the due time in force at a review).
// statesFromEvents is this run over the whole list. The records must outlive the replay.
class OVFoldReplay {
 public:
  // Collects the undone set from every record of the list, wherever it stands.
  explicit OVFoldReplay(const OVEventList& events);
  ~OVFoldReplay();
  OVFoldReplay(const OVFoldReplay&) = delete;
  OVFoldReplay& operator=(const OVFoldReplay&) = delete;

  // Whether a `review_undone` record names this record, so that the fold never applies it.
  bool isUndone(const OVEvent& event) const {
    return !undone_.empty() && undone_.count(event.eventID) != 0;
  }
  // Applies the next record in log order, skipping what the fold skips.
  void apply(const OVEvent& event);
  // The project's state after the records applied so far; the default state when none applied.
  Json stateOf(std::string_view projectID) const;
  // Every project's state after the records applied so far.
  Json states() const;

  // Which records last set each member of one project's state.
  struct Folded;

 private:
  std::unordered_set<std::string_view> undone_;
  std::unique_ptr<std::unordered_map<std::string_view, Folded>> folded_;
};
