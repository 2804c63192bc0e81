#include "platform/log_follower.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// A burst is reported once nothing has arrived for this long, or at the latest this long after
// its first change: a change is on screen well within two seconds however long a sync runs.
constexpr auto kSettle = std::chrono::milliseconds(250);
constexpr auto kSettleAtMost = std::chrono::milliseconds(1500);
// How often a folder that is missing is looked for again.
constexpr auto kRetryLost = std::chrono::milliseconds(250);
// With everything watched, nothing needs a timer; the loop still wakes now and then.
constexpr auto kIdle = std::chrono::milliseconds(5000);

// Files made, closed after writing, renamed in or out, removed; and the folder itself going.
constexpr uint32_t kMask = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                           IN_DELETE_SELF | IN_MOVE_SELF;

int millisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

}  // namespace

struct OVLogFollower::State {
  struct Folder {
    std::string path;
    std::vector<std::string> names;
    int wd = -1;
  };

  int fd = -1;
  std::vector<Folder> folders;
  std::optional<Clock::time_point> pendingSince;
  Clock::time_point lastChange;

  bool anyLost() const {
    return fd >= 0 && std::any_of(folders.begin(), folders.end(),
                                  [](const Folder& folder) { return folder.wd < 0; });
  }

  // Adds the watches that are missing; a folder that came back counts as a change.
  bool addMissing() {
    bool added = false;
    for (Folder& folder : folders) {
      if (folder.wd >= 0 || fd < 0) continue;
      folder.wd = ::inotify_add_watch(fd, folder.path.c_str(), kMask | IN_ONLYDIR);
      added = added || folder.wd >= 0;
    }
    return added;
  }

  // Reads every pending event; true when one of them counts.
  bool drain() {
    if (fd < 0) return false;
    bool changed = false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t length = ::read(fd, buffer, sizeof buffer);
      if (length < 0 && errno == EINTR) continue;
      if (length <= 0) break;
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        auto folder = std::find_if(folders.begin(), folders.end(),
                                   [&](const Folder& f) { return f.wd == event->wd; });
        if (folder == folders.end()) continue;
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
          // A folder moved away is still watched under its new name, where nothing of ours is
          // written any more: the watch is dropped, and the path is watched again once
          // something is there.
          if (event->mask & IN_MOVE_SELF) ::inotify_rm_watch(fd, folder->wd);
          folder->wd = -1;
          changed = true;
          continue;
        }
        if (folder->names.empty() || event->len == 0 ||
            std::find(folder->names.begin(), folder->names.end(), std::string(event->name)) !=
                folder->names.end()) {
          changed = true;
        }
      }
    }
    return changed;
  }
};

OVLogFollower::OVLogFollower() : state_(std::make_unique<State>()) {
  state_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

OVLogFollower::~OVLogFollower() {
  if (state_->fd >= 0) ::close(state_->fd);
}

void OVLogFollower::follow(const std::string& folder, std::vector<std::string> names) {
  state_->folders.push_back(State::Folder{folder, std::move(names), -1});
  state_->addMissing();
}

int OVLogFollower::descriptor() const {
  return state_->fd;
}

int OVLogFollower::waitMs() const {
  if (state_->pendingSince) {
    return millisecondsUntil(
        std::min(state_->lastChange + kSettle, *state_->pendingSince + kSettleAtMost));
  }
  return static_cast<int>((state_->anyLost() ? kRetryLost : kIdle).count());
}

bool OVLogFollower::check() {
  const bool drained = state_->drain();
  const bool rearmed = state_->addMissing();
  const auto now = Clock::now();
  if (drained || rearmed) {
    state_->lastChange = now;
    if (!state_->pendingSince) state_->pendingSince = now;
  }
  if (!state_->pendingSince) return false;
  if (now >= state_->lastChange + kSettle || now >= *state_->pendingSince + kSettleAtMost) {
    state_->pendingSince.reset();
    return true;
  }
  return false;
}

void OVLogFollower::forget() {
  state_->drain();
  state_->pendingSince.reset();
  // A folder that came back holds what it holds now, whoever made it: that is still news.
  if (state_->addMissing()) state_->pendingSince = state_->lastChange = Clock::now();
}
