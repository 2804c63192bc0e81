/*
 * Puts files in place whole and reads them back within a size bound. The text and JSON writers
 * funnel into OVWriteFileAtomicallyWith, which fills a temporary beside the target, optionally
 * flushes it, and then renames it, so a failure at any step before the rename leaves the target
 * untouched. Both JSON readers go through readJSONBytes and OVReadFile, then hand the text to the
 * parser directly or through a memo. The sweep for leftover temporaries relies on the naming the
 * writer uses. State that outlives a call is the set of swept folders and the memo's last
 * contents, each behind its own mutex.
 */
#include "store/json_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/host.h"

namespace {

// "/x/y/a.json" gives "/x/y", "/a.json" gives "/", and a bare "a.json" gives ".", so the result is
// never empty and can be opened as a folder.
std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A rename is an entry in the folder, so flushing the file alone does not make it last through a
// crash. Failures are ignored because the new file is already in place by then.
void syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Puts `temporary` in place at `target` without ever replacing an existing file.
int linkNoReplace(const std::string& temporary, const std::string& target) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  // Only these codes mean that the flag is unsupported. Anything else, EEXIST above all, is the
  // real answer and goes back without trying the link.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing name as well.
  if (::link(temporary.c_str(), target.c_str()) == 0) {
    ::unlink(temporary.c_str());
    return 0;
  }
  return errno;
}

// The temporary of a write to `name`, as OVWriteFileAtomicallyWith names it.
std::string temporaryNameFor(const std::string& name) {
  // Must keep the shape isTemporaryName accepts, or the sweep would no longer find what a dead
  // process left.
  return "." + name + "." + OVRandomUUID().substr(0, 8) + ".tmp";
}

// The shortest match is 15 characters, a dot, one character of name and the 13 of the suffix. For
// ".a.json.1f2e3d4c.tmp" the tail is ".1f2e3d4c.tmp", whose eight middle characters must be digits
// or a to f.
bool isTemporaryName(std::string_view name) {
  constexpr std::size_t kSuffix = 1 + 8 + 4;  // ".xxxxxxxx.tmp"
  if (name.size() < 1 + 1 + kSuffix || name[0] != '.' || !name.ends_with(".tmp")) return false;
  const std::string_view tail = name.substr(name.size() - kSuffix);
  if (tail[0] != '.') return false;
  for (char c : tail.substr(1, 8)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Older than this, no write can still be under way: a write takes a moment, not an hour.
constexpr int64_t kStaleAfterSeconds = 3600;

}  // namespace

void OVRemoveStaleTemporaries(const std::string& folder) {
  {
    static std::mutex lock;
    // Held by a pointer that is never deleted, so no destructor runs at exit while another thread
    // may still be sweeping.
    static std::set<std::string>* swept = new std::set<std::string>();
    std::lock_guard<std::mutex> guard(lock);
    // The folder is recorded before it is opened, so one that cannot be opened now is not tried
    // again by this process.
    if (!swept->insert(folder).second) return;
  }
  // A link in the folder's place is not swept through.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  // On success the listing owns `fd`: it stays usable for the calls below, and closedir closes it.
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  while (dirent* entry = ::readdir(listing)) {
    if (!isTemporaryName(entry->d_name)) continue;
    struct stat info {};
    // The age must exceed the limit: a file exactly 3600 seconds old stays, as does one whose time
    // lies in the future, where the difference is negative.
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        now.tv_sec - info.st_mtim.tv_sec <= kStaleAfterSeconds) {
      continue;
    }
    ::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(listing);
}

bool OVWriteAll(int fd, const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    // A signal before any byte was written is no failure, and `done` is unchanged, so the same
    // range is tried again.
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool OVWriteFileAtomically(const std::string& bytes, const std::string& path, OVReplace replace,
                           OVStoreError* error) {
  return OVWriteFileAtomicallyWith(
      [&bytes](int fd) { return OVWriteAll(fd, bytes.data(), bytes.size()); }, path, replace,
      /*durable=*/true, error);
}

bool OVWriteFileAtomicallyWith(const std::function<bool(int fd)>& write, const std::string& path,
                               OVReplace replace, bool durable, OVStoreError* error) {
  const std::string folder = parentOf(path);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    OVSetPosixError(error, ec.value(), "Could not create the folder", folder);
    return false;
  }
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  // The temporary name never ends in ".json", so log readers never see a half-written event.
  const std::string temporary = folder + "/" + temporaryNameFor(name);
  // The temporary sits in the target's folder because a rename cannot cross file systems. O_EXCL
  // makes a name already taken an error instead of writing into another writer's file.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    OVSetPosixError(error, errno, "Could not write the file", path);
    return false;
  }
  // The flush has to come before the rename; otherwise a crash could leave the new name on
  // contents that never reached the disk.
  if (!write(fd) || (durable && ::fsync(fd) != 0)) {
    // Saved first, since close and unlink may overwrite errno.
    int saved = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    OVSetPosixError(error, saved, "Could not write the file", path);
    return false;
  }
  // Some file systems report a failed write only at close, so the target is not touched until this
  // succeeds.
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(temporary.c_str());
    OVSetPosixError(error, saved, "Could not write the file", path);
    return false;
  }
  int failure = 0;
  if (replace == OVReplace::kAllowed) {
    if (::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
  } else {
    failure = linkNoReplace(temporary, path);
  }
  if (failure != 0) {
    ::unlink(temporary.c_str());
    OVSetPosixError(error, failure, "Could not write the file", path);
    return false;
  }
  if (durable) syncFolder(folder);
  return true;
}

namespace {

bool writeJSON(const Json& value, const std::string& path, bool durable, OVStoreError* error) {
  std::string bytes = OVSerializeJSON(value);
  bytes += '\n';
  return OVWriteFileAtomicallyWith(
      [&bytes](int fd) { return OVWriteAll(fd, bytes.data(), bytes.size()); }, path,
      OVReplace::kAllowed, durable, error);
}

}  // namespace

bool OVWriteJSON(const Json& value, const std::string& path, OVStoreError* error) {
  return writeJSON(value, path, /*durable=*/true, error);
}

bool OVWriteJSONCopy(const Json& value, const std::string& path, OVStoreError* error) {
  return writeJSON(value, path, /*durable=*/false, error);
}

std::optional<std::string> OVReadFile(const std::string& path, OVStoreError* error,
                                      std::size_t maxSize) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before fstat could
  // reject it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    OVSetPosixError(error, errno, "Could not read the file", path);
    return std::nullopt;
  }
  struct stat info {};
  int failure = 0;
  // Checks the open descriptor, not the path, so the file examined is the one read even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &info) != 0) {
    failure = errno;
  } else if (!S_ISREG(info.st_mode)) {
    failure = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  } else if (static_cast<std::uintmax_t>(info.st_size) > maxSize) {
    failure = EFBIG;
  }
  if (failure != 0) {
    ::close(fd);
    OVSetPosixError(error, failure, "Could not read the file", path);
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  // Reads to the end of the file instead of trusting st_size, which only sizes the reservation.
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      OVSetPosixError(error, saved, "Could not read the file", path);
      return std::nullopt;
    }
    if (n == 0) break;
    // The file may have grown since fstat.
    if (bytes.size() + static_cast<std::size_t>(n) > maxSize) {
      ::close(fd);
      OVSetPosixError(error, EFBIG, "Could not read the file", path);
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

namespace {

// The file's bytes, or the failure OVReadJSONFile reports for it.
std::optional<std::string> readJSONBytes(const std::string& path, OVStoreError* error) {
  // Collected locally so that the code can be examined and translated even when the caller passes
  // a null `error`.
  OVStoreError failure;
  std::optional<std::string> bytes = OVReadFile(path, &failure);
  if (!bytes) {
    if (failure.domain == "posix" && failure.code == EFBIG) {
      // The parser's domain and code: past the bound the file counts as damaged.
      failure = OVStoreError{"json", 3840,
                             "The data is not valid JSON: the file is larger than " +
                                 std::to_string(kOVMaxJSONFileSize >> 20) + " MiB."};
    }
    if (error != nullptr) *error = std::move(failure);
  }
  return bytes;
}

}  // namespace

std::optional<Json> OVReadJSONFile(const std::string& path, OVStoreError* error) {
  std::optional<std::string> bytes = readJSONBytes(path, error);
  if (!bytes) return std::nullopt;
  return OVParseJSON(*bytes, error);
}

std::optional<Json> OVParsedFileMemo::parse(const std::string& bytes, OVStoreError* error) {
  // Held during the parse too, so a second thread with the same bytes waits and then finds the
  // value kept.
  std::lock_guard<std::mutex> lock(mutex_);
  // Empty before the first parse: an empty text is not JSON, so it is never the one kept.
  if (bytes_.empty() || bytes != bytes_) {
    std::optional<Json> value = OVParseJSON(bytes, error);
    // Text that is not JSON is not kept: it fails the same way each time it is read.
    if (!value) return std::nullopt;
    bytes_ = bytes;
    value_ = std::move(*value);
  }
  // Returns a copy, so a caller may change its value without altering the one kept.
  return value_;
}

std::optional<Json> OVReadJSONFile(const std::string& path, OVStoreError* error,
                                   OVParsedFileMemo& memo) {
  std::optional<std::string> bytes = readJSONBytes(path, error);
  if (!bytes) return std::nullopt;
  return memo.parse(*bytes, error);
}
