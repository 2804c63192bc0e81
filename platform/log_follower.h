#pragma once

#include <memory>
#include <string>
#include <vector>

// Follows the files a walk is made of (the shared events folder, this computer's session and
// snapshot) for every face, through one descriptor that a loop waits on beside its own input
// (poll(), or a Qt socket notifier). A burst of changes (a sync tool delivers thousands of
// files at once) is reported once, after it settles.
//
// A folder that cannot be watched, or whose watch is lost (removed, moved away, replaced by a
// copy whose files keep their old times), is watched again at its path as soon as it is there
// again, and its return counts as a change: what it holds now may be anything.
class OVLogFollower {
 public:
  OVLogFollower();
  ~OVLogFollower();
  OVLogFollower(const OVLogFollower&) = delete;
  OVLogFollower& operator=(const OVLogFollower&) = delete;

  // Follows `folder` for files made, replaced, renamed or removed in it. With `names` given,
  // only changes to files of those names count; otherwise every file counts.
  void follow(const std::string& folder, std::vector<std::string> names = {});
  // Readable when something happened; -1 when following is not available at all (the loop then
  // only redraws on its own input).
  int descriptor() const;
  // How long the loop may wait, in milliseconds, before it must call check() even though the
  // descriptor stayed quiet: the end of a settling burst, or the next try at a lost folder.
  int waitMs() const;
  // Reads what is pending without blocking and re-arms lost folders. True once a change has
  // settled: no new one for a short while, or a burst that has gone on long enough.
  bool check();
  // Drops what is pending: changes the face's own operation made, which that operation's
  // answer already reflects (together with whatever it read from elsewhere).
  void forget();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
