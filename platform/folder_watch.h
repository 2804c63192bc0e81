#pragma once

#include <memory>
#include <string>
#include <vector>

// Tells a waiting loop that files changed in a few folders, through one descriptor that poll()
// can wait on beside the terminal's input. A folder that cannot be watched (missing, or the
// system's watch limit reached) is tried again at every check, so a folder that a sync tool
// removes and makes again is followed afresh.
class OVFolderWatch {
 public:
  OVFolderWatch();
  ~OVFolderWatch();
  OVFolderWatch(const OVFolderWatch&) = delete;
  OVFolderWatch& operator=(const OVFolderWatch&) = delete;

  // Watches `folder` for files made, replaced, renamed or removed in it. With `names` given,
  // only changes to files of those names count; otherwise every file counts.
  void watch(const std::string& folder, std::vector<std::string> names = {});
  // The descriptor that becomes readable when something changed; -1 when watching is not
  // available at all (the loop then only redraws on keys).
  int descriptor() const;
  // Reads what is pending without blocking; true when a counted file changed since the last
  // call. Also re-adds folders whose watch was lost.
  bool takeChanges();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
