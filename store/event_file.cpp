#include "store/event_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool OVReadEventFile(int dirFD, const char* name, char* buffer, std::size_t* length,
                     struct stat* info) {
  // O_NOFOLLOW and O_NONBLOCK keep links and FIFOs from redirecting or stalling the read.
  int fd = ::openat(dirFD, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat own {};
  struct stat& data = info != nullptr ? *info : own;
  if (::fstat(fd, &data) != 0 || !S_ISREG(data.st_mode) ||
      static_cast<std::size_t>(data.st_size) > kOVMaxEventFileSize) {
    ::close(fd);
    return false;
  }
  std::size_t done = 0;
  bool ok = true;
  for (;;) {
    if (done > kOVMaxEventFileSize) {
      ok = false;  // grew while being read
      break;
    }
    const std::size_t asked = kOVMaxEventFileSize + 1 - done;
    ssize_t n = ::read(fd, buffer + done, asked);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
    // A regular file reads short only at its end: no second call just to be told so.
    if (static_cast<std::size_t>(n) < asked) break;
  }
  ::close(fd);
  *length = done;
  return ok && done <= kOVMaxEventFileSize;
}
