#include "session/session_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "store/json_file.h"
#include "store/roots.h"

namespace {

int openLockFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0 || errno != ENOENT) return fd;
  // Created through the one file writer, never replacing a lock file another process made
  // meanwhile (that is the EEXIST failure, which is fine).
  OVWriteFileAtomically("", path, OVReplace::kNever, nullptr);
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

}  // namespace

OVSessionLock::OVSessionLock() {
  int fd = openLockFile(OVLocalRoot() + "/session.lock");
  if (fd < 0) return;
  int taken = 0;
  do {
    taken = ::flock(fd, LOCK_EX);
  } while (taken != 0 && errno == EINTR);
  if (taken != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

OVSessionLock::~OVSessionLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the flock
}
