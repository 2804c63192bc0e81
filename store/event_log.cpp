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
#include <unordered_map>
#include <vector>

#include "platform/host.h"
#include "store/clock.h"
#include "store/json_file.h"
#include "store/roots.h"
#include "store/store.h"

namespace {

// No event comes anywhere near this; larger files are not events and are not read.
constexpr std::size_t kMaxEventFileSize = 1 << 20;

bool isEventFileName(std::string_view name) {
  return name.size() >= 5 && name.substr(name.size() - 5) == ".json";
}

// Lists the event file names of a folder; false when the folder cannot be listed.
bool listEventFiles(const std::string& folder, std::vector<std::string>* names, int* failure) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    *failure = errno;
    return false;
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!isEventFileName(name)) continue;
    names->emplace_back(name);
  }
  ::closedir(dir);
  return true;
}

// Reads every event file of one folder into `byID`. Files that are not regular (folders,
// FIFOs, devices, symbolic links), too large, unreadable or not events are skipped.
void readFolder(const std::string& folder, OVEventParser& parser, std::vector<char>& buffer,
                std::unordered_map<std::string, std::size_t>& byID, OVEventList& events) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dirFD = ::dirfd(dir);
  const std::size_t padding = OVEventParser::padding();
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!isEventFileName(name)) continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    // O_NOFOLLOW and O_NONBLOCK keep links and FIFOs from redirecting or stalling the read.
    int fd = ::openat(dirFD, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > kMaxEventFileSize) {
      ::close(fd);
      continue;
    }
    std::size_t length = 0;
    bool ok = true;
    for (;;) {
      if (length > kMaxEventFileSize) {
        ok = false;  // grew while being read
        break;
      }
      ssize_t n = ::read(fd, buffer.data() + length, kMaxEventFileSize + 1 - length);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (n == 0) break;
      length += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!ok || length > kMaxEventFileSize) continue;
    std::fill_n(buffer.data() + length, padding, '\0');
    auto event = parser.parse(buffer.data(), length);
    if (!event) continue;
    auto [it, inserted] = byID.try_emplace(event->eventID, events.size());
    if (inserted) {
      events.push_back(std::move(*event));
    } else {
      events[it->second] = std::move(*event);  // the later folder's copy wins
    }
  }
  ::closedir(dir);
}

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
  if (!OVWriteJSON(record, OVOutboxRoot() + "/" + eventID + ".json", error)) return std::nullopt;
  flushOutbox(nullptr);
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
  std::vector<std::string> names;
  int failure = 0;
  if (!listEventFiles(outbox, &names, &failure)) {
    OVSetPosixError(error, failure, "Could not list the folder", outbox);
    return false;
  }
  for (const std::string& name : names) {
    const std::string source = outbox + "/" + name;
    const std::string target = events + "/" + name;
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) != 0) {
      auto bytes = OVReadFile(source, error);
      if (!bytes) return false;
      // The copy is atomic and never replaces a file: the outbox copy is deleted right after,
      // and a damaged copy would be kept and synchronised for ever.
      OVStoreError copyError;
      if (!OVWriteFileAtomically(*bytes, target, OVReplace::kNever, &copyError) &&
          copyError.code != EEXIST) {
        if (error != nullptr) *error = copyError;
        return false;
      }
    }
    ::unlink(source.c_str());
  }
  return true;
}

OVEventList OVReviewStore::allEvents(OVStoreError* /*error: never set*/) {
  flushOutbox(nullptr);
  OVEventParser parser;
  std::vector<char> buffer(kMaxEventFileSize + 1 + OVEventParser::padding());
  std::unordered_map<std::string, std::size_t> byID;
  OVEventList events;
  // The outbox is read last, so its copy of a record present in both wins.
  readFolder(OVEventsRoot(), parser, buffer, byID, events);
  readFolder(OVOutboxRoot(), parser, buffer, byID, events);
  std::sort(events.begin(), events.end(), OVEventPrecedes);
  return events;
}
