/*
 * Turns inotify events on a list of folders into one yes-or-no answer. watch() records a folder,
 * and takeChanges() drains the non-blocking descriptor, matching events to folders by watch
 * descriptor. Both call addMissing(), so a folder that could not be watched stays listed and is
 * tried again.
 */
#include "platform/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Files made, closed after writing, renamed in or out, removed; and the folder itself going.
constexpr uint32_t kMask = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                           IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

struct OVFolderWatch::State {
  struct Folder {
    std::string path;
    std::vector<std::string> names;
    int wd = -1;
  };

  int fd = -1;
  std::vector<Folder> folders;

  // Adds the watches that are missing; a folder that came back counts as a change.
  bool addMissing() {
    bool added = false;
    for (Folder& folder : folders) {
      if (folder.wd >= 0 || fd < 0) continue;
      // IN_ONLYDIR makes a path that is not a directory fail, which leaves wd at -1 for the next
      // try.
      folder.wd = ::inotify_add_watch(fd, folder.path.c_str(), kMask | IN_ONLYDIR);
      added = added || folder.wd >= 0;
    }
    return added;
  }
};

OVFolderWatch::OVFolderWatch() : state_(std::make_unique<State>()) {
  state_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

OVFolderWatch::~OVFolderWatch() {
  if (state_->fd >= 0) ::close(state_->fd);
}

void OVFolderWatch::watch(const std::string& folder, std::vector<std::string> names) {
  state_->folders.push_back(State::Folder{folder, std::move(names), -1});
  state_->addMissing();
}

int OVFolderWatch::descriptor() const {
  return state_->fd;
}

bool OVFolderWatch::takeChanges() {
  if (state_->fd < 0) return false;
  bool changed = false;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t length = ::read(state_->fd, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) break;
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // Events vary in size: `len` counts the padded name that follows the fixed header.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      auto folder = std::find_if(state_->folders.begin(), state_->folders.end(),
                                 [&](const State::Folder& f) { return f.wd == event->wd; });
      if (folder == state_->folders.end()) continue;
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
        // The kernel sends IN_IGNORED once a watch is gone, as after a deletion; -1 lets
        // addMissing() add it anew.
        if (event->mask & IN_IGNORED) folder->wd = -1;
        changed = true;
        continue;
      }
      if (folder->names.empty() || event->len == 0) {
        changed = true;
        continue;
      }
      const std::string name(event->name);
      if (std::find(folder->names.begin(), folder->names.end(), name) != folder->names.end()) {
        changed = true;
      }
    }
  }
  // addMissing() stands first so that it runs even when `changed` is true; after the || it would
  // be skipped.
  return state_->addMissing() || changed;
}
