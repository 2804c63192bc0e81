// The shared event log: one JSON file per event, first written to this computer's outbox and
// then copied into the shared events folder. No lock is taken anywhere; correctness rests on
// fresh random names, atomic writes, copies that never replace a file, and every reader
// sorting the same files into the same order.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/host.h"
#include "store/clock.h"
#include "store/event_cache.h"
#include "store/event_file.h"
#include "store/json_file.h"
#include "store/roots.h"
#include "store/store.h"

namespace {

// An open folder, closed on every path out. With `followLink` false a symbolic link in the
// folder's place is not opened (dir stays nullptr, errno ELOOP or ENOTDIR).
struct Folder {
  explicit Folder(const std::string& path, bool followLink = true) : dir(nullptr) {
    int fd =
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd >= 0 && (dir = ::fdopendir(fd)) == nullptr) ::close(fd);
  }
  ~Folder() {
    if (dir != nullptr) ::closedir(dir);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  DIR* dir;
};

}  // namespace

std::optional<Json> OVReviewStore::appendEventType(const std::string& eventType,
                                                   const std::string& projectID, const Json& detail,
                                                   OVStoreError* error) {
  const std::string eventID = OVRandomUUID();
  Json record = {
      {"schema_version", 1},
      {"event_id", eventID},
      {"event_type", eventType},
      {"timestamp", OVISO(OVNow())},
      {"device_id", OVValidUTF8(OVDeviceName())},
  };
  if (!projectID.empty()) record["project_id"] = projectID;
  if (detail.is_object() && !detail.empty()) record["detail"] = detail;
  // A link in the outbox's place could point anywhere: events are never written through it.
  const std::string outbox = OVOutboxRoot();
  struct stat info {};
  if (::lstat(outbox.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    OVSetPosixError(error, ELOOP, "Could not write the file", outbox + "/" + eventID + ".json");
    return std::nullopt;
  }
  if (!OVWriteJSON(record, outbox + "/" + eventID + ".json", error)) return std::nullopt;
  flushOutbox(nullptr);
  OVRemoveStaleTemporaries(outbox);
  OVRemoveStaleTemporaries(OVEventsRoot());
  return record;
}

bool OVReviewStore::flushOutbox(OVStoreError* error) {
  const std::string events = OVEventsRoot();
  std::error_code ec;
  std::filesystem::create_directories(events, ec);
  if (ec) {
    OVSetPosixError(error, ec.value(), "Could not create the folder", events);
    return false;
  }
  const std::string outbox = OVOutboxRoot();
  // Nor are outbox files copied from, or deleted through, such a link.
  Folder listing(outbox, /*followLink=*/false);
  if (listing.dir == nullptr) {
    OVSetPosixError(error, errno, "Could not list the folder", outbox);
    return false;
  }
  const int dirFD = ::dirfd(listing.dir);
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(listing.dir)) {
    if (OVIsEventFileName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  std::unique_ptr<char[]> buffer;
  for (const std::string& name : names) {
    // Entries that are not event files are left alone, and do not hold up the others: a link
    // is never followed, so nothing from outside the outbox reaches the shared folder.
    struct stat source {};
    if (::fstatat(dirFD, name.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(source.st_mode) ||
        static_cast<std::size_t>(source.st_size) > kOVMaxEventFileSize) {
      continue;
    }
    const std::string target = events + "/" + name;
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) != 0) {
      if (!buffer) buffer.reset(new char[kOVMaxEventFileSize + 1]);
      std::size_t length = 0;
      // Gone: another process's flush carried it over. Unreadable: it stays for later.
      if (!OVReadEventFile(dirFD, name.c_str(), buffer.get(), &length)) continue;
      // The copy is atomic and never replaces a file: the outbox copy is deleted right after,
      // and a damaged copy would be kept and synchronised for ever.
      OVStoreError copyError;
      if (!OVWriteFileAtomically(std::string(buffer.get(), length), target, OVReplace::kNever,
                                 &copyError) &&
          copyError.code != EEXIST) {
        if (error != nullptr) *error = copyError;
        return false;
      }
    }
    ::unlinkat(dirFD, name.c_str(), 0);
  }
  return true;
}

OVEventList OVReviewStore::allEvents(OVStoreError* /*error: never set*/) {
  flushOutbox(nullptr);
  // The outbox is read first: a flush copies a file into the events folder before deleting it
  // from the outbox, so a record moving between the two during this read is still found in
  // one of them. Its outbox copy wins over one in the events folder.
  return OVReadEventLog(OVOutboxRoot(), OVEventsRoot(), OVEventCachePath());
}
