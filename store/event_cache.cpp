// The record cache behind reading the log. See event_cache.h for what it promises.
//
// The cache file is one flat block: a header (magic, format version, payload length, an XXH3
// checksum of the payload) and the payload. Texts in it are laid out exactly as OVStr reads
// them (a 4-aligned 32-bit length, the bytes, a NUL), so that loading is one read, one checksum
// and a walk that points records into the block, which is then kept for the life of the process.
// Repeated texts (types, device ids, project ids, detail texts) are stored once in a table, and
// the log order (which records survive de-duplication, sorted) is stored after the entries, so
// that an unchanged log is neither de-duplicated nor sorted again.
#include "store/event_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <xxhash.h>

#include "store/json_file.h"
#include "store/text_pool.h"

namespace {

// No event comes anywhere near this; larger files are not events and are not read.
constexpr std::size_t kMaxEventFileSize = 1 << 20;
// A cache beyond this is not ours (a million records take about a tenth of it).
constexpr std::size_t kMaxCacheFileSize = std::size_t{1} << 30;
// Times this close to the moment of reading (or later) may still change within one tick of the
// file system's clock, which is as coarse as two seconds on some file systems.
constexpr int64_t kDefaultRacyWindowNs = 2'000'000'000;
int64_t racyWindowNs = kDefaultRacyWindowNs;
bool keepInMemory = true;

constexpr char kMagic[8] = {'O', 'V', 'R', 'E', 'C', 'O', 'R', 'D'};
constexpr uint32_t kFormatVersion = 2;
constexpr std::size_t kHeaderSize = 32;  // magic, version, table offset, payload size, checksum

enum EntryFlags : uint8_t {
  kIsEvent = 1,   // the file held a record; otherwise it is a known non-event
  kSettled = 2,   // its times were safely in the past when it was read
  kNameIsID = 4,  // its name is the record's id plus ".json" (so the name is not stored)
  kHasDetail = 8,
};

constexpr std::size_t kNone = ~std::size_t{0};

// Listed names are handled in batches: stat calls and parsing run on several threads per batch,
// and a batch's names are all that is held besides the entries.
constexpr std::size_t kDefaultBatchSize = 4096;
std::size_t batchSize = kDefaultBatchSize;
// Below this many files in a batch, starting threads costs more than it saves.
constexpr std::size_t kDefaultParallelFrom = 256;
std::size_t parallelFrom = kDefaultParallelFrom;
constexpr unsigned kMaxThreads = 4;

struct FileStat {
  uint64_t ino = 0;
  uint64_t size = 0;
  int64_t mtime = 0;
  int64_t ctime = 0;
};

int64_t nanos(const struct timespec& t) {
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// A file's stat data as one 64-bit digest: a quarter of the room, and a change to any of them
// goes unnoticed only with a chance of one in 2^64.
uint64_t statKey(const struct stat& info) {
  const FileStat data{static_cast<uint64_t>(info.st_ino), static_cast<uint64_t>(info.st_size),
                      nanos(info.st_mtim), nanos(info.st_ctim)};
  return XXH3_64bits(&data, sizeof data);
}

int64_t nowNanos() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanos(now);
}

bool isEventFileName(std::string_view name) {
  return name.size() >= 5 && name.substr(name.size() - 5) == ".json";
}

// What is known of one listed file. Its record, if it holds one, is kept apart (in the same
// place of a parallel list), so that a one-shot command can hand the records over whole.
struct Entry {
  OVStr name;         // the file's name; with kNameIsID the record's id (the name less ".json")
  uint64_t stat = 0;  // statKey
  uint8_t flags = 0;

  bool named(std::string_view listed) const {
    if (!(flags & kNameIsID)) return name == listed;
    const std::string_view id = name;
    return listed.size() == id.size() + 5 && listed.substr(0, id.size()) == id &&
           listed.substr(id.size()) == ".json";
  }
  std::string fullName() const { return (flags & kNameIsID) ? name.str() + ".json" : name.str(); }
};

// A file read again describes the same record as before.
bool sameFile(const Entry& a, const OVEvent& aRecord, const Entry& b, const OVEvent& bRecord) {
  return a.stat == b.stat && a.flags == b.flags && a.name == b.name &&
         aRecord.eventID == bRecord.eventID;
}

struct FolderCache {
  std::string path;
  uint64_t dev = 0, ino = 0;
  std::vector<Entry> entries;    // in listing order
  std::vector<OVEvent> records;  // records[i] is entries[i]'s (empty unless kIsEvent)
};

struct LogCache {
  bool loaded = false;  // the cache file was tried
  FolderCache folders[2];
  // The log in order: indexes into the entries of both folders (the outbox's first), each
  // record once. Valid while `orderKnown`; any change to the entries clears it.
  std::vector<uint32_t> order;
  bool orderKnown = false;
};

std::mutex& cachesLock() {
  static std::mutex lock;
  return lock;
}

std::unordered_map<std::string, LogCache>& caches() {
  static auto* instance = new std::unordered_map<std::string, LogCache>();
  return *instance;
}

// Reads an open regular file into `buffer` (at least kMaxEventFileSize + 1 bytes plus padding).
bool readAll(int fd, char* buffer, std::size_t* length) {
  std::size_t done = 0;
  for (;;) {
    if (done > kMaxEventFileSize) return false;  // grew while being read
    const std::size_t asked = kMaxEventFileSize + 1 - done;
    ssize_t n = ::read(fd, buffer + done, asked);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
    // A regular file reads short only at its end: no second call just to be told so.
    if (static_cast<std::size_t>(n) < asked) break;
  }
  *length = done;
  return done <= kMaxEventFileSize;
}

// What one thread needs to read files: its own parser and buffer. The buffer is left
// uninitialised, so that only the pages files are read into ever become resident (event files
// are small, and a warm read reads none).
struct ReadContext {
  OVEventParser parser;
  std::unique_ptr<char[]> buffer{new char[kMaxEventFileSize + 1 + OVEventParser::padding()]};
};

// Reads and parses one listed file into `entry` and `record`. False when it is not a readable
// regular file (it is then left out, and tried again at the next read).
bool readEntry(int dirFD, const char* name, ReadContext& context, int64_t now, Entry& entry,
               OVEvent& record) {
  // O_NOFOLLOW and O_NONBLOCK keep links and FIFOs from redirecting or stalling the read.
  int fd = ::openat(dirFD, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  std::size_t length = 0;
  char* buffer = context.buffer.get();
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<std::size_t>(info.st_size) <= kMaxEventFileSize &&
            readAll(fd, buffer, &length);
  ::close(fd);
  if (!ok) return false;
  std::fill_n(buffer + length, OVEventParser::padding(), '\0');
  entry = Entry();
  record = OVEvent();
  entry.stat = statKey(info);
  if (nanos(info.st_mtim) < now - racyWindowNs && nanos(info.st_ctim) < now - racyWindowNs) {
    entry.flags |= kSettled;
  }
  if (auto event = context.parser.parse(buffer, length)) {
    record = std::move(*event);
    entry.flags |= kIsEvent;
    const std::string_view id = record.eventID, listed = name;
    if (listed.size() == id.size() + 5 && listed.starts_with(id) && listed.ends_with(".json")) {
      entry.flags |= kNameIsID;
    }
    if (record.detail) entry.flags |= kHasDetail;
  }
  entry.name = (entry.flags & kNameIsID) ? record.eventID : OVStr::unique(name);
  return true;
}

// What a refresh found, compared with the cached listing.
struct Refresh {
  bool changed = false;  // the entries are not the ones held before, in the same places
  bool differs = false;  // the cache file no longer describes the folder
};

// One listed file of a batch, and what became of it.
struct Listed {
  enum Outcome : uint8_t { kReused, kRead, kUnreadable };
  uint32_t nameAt = 0;         // offset of its NUL-terminated name in the batch's names
  std::size_t cached = kNone;  // the index of the cached entry of this name, if any
  bool mismatch = false;       // the listing stopped repeating the cached order here
  Outcome outcome = kUnreadable;
  Entry fresh;  // when kRead
  OVEvent freshRecord;
};

// Decides reuse or reads every file of [begin, end) of a batch. Runs on several threads at once:
// it touches only its own items, its own context and the (unchanging) cached entries.
void examine(int dirFD, const std::vector<char>& names, const std::vector<Entry>& old,
             std::vector<Listed>& batch, std::size_t begin, std::size_t end, ReadContext& context,
             int64_t now) {
  for (std::size_t i = begin; i < end; ++i) {
    Listed& item = batch[i];
    const char* name = names.data() + item.nameAt;
    if (item.cached != kNone && (old[item.cached].flags & kSettled)) {
      struct stat info {};
      if (::fstatat(dirFD, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
          statKey(info) == old[item.cached].stat) {
        item.outcome = Listed::kReused;
        continue;
      }
    }
    item.outcome = readEntry(dirFD, name, context, now, item.fresh, item.freshRecord)
                       ? Listed::kRead
                       : Listed::kUnreadable;
  }
}

// Runs `examine` over a batch, split across threads when it is large enough (as git's index
// preloading does with its stat calls): a warm read is mostly stat calls, a cold one mostly
// reading files, and both wait on the kernel more than on each other.
void examineBatch(int dirFD, const std::vector<char>& names, const std::vector<Entry>& old,
                  std::vector<Listed>& batch, std::vector<std::unique_ptr<ReadContext>>& contexts,
                  int64_t now) {
  unsigned threads = std::min(kMaxThreads, std::max(1u, std::thread::hardware_concurrency()));
  if (batch.size() < parallelFrom) threads = 1;
  while (contexts.size() < threads) contexts.push_back(std::make_unique<ReadContext>());
  std::vector<std::thread> helpers;
  const std::size_t share = (batch.size() + threads - 1) / threads;
  std::size_t done = share;  // the calling thread takes the first share
  for (unsigned t = 1; t < threads && done < batch.size(); ++t) {
    const std::size_t begin = done, end = std::min(batch.size(), begin + share);
    try {
      helpers.emplace_back(examine, dirFD, std::cref(names), std::cref(old), std::ref(batch), begin,
                           end, std::ref(*contexts[t]), now);
    } catch (const std::system_error&) {
      examine(dirFD, names, old, batch, begin, end, *contexts[t], now);  // no thread to be had
    }
    done = end;
  }
  examine(dirFD, names, old, batch, 0, std::min(share, batch.size()), *contexts[0], now);
  for (std::thread& helper : helpers) helper.join();
}

// Lists one folder, reusing every cached entry whose stat data still match.
Refresh refreshFolder(FolderCache& folder, bool useCache,
                      std::vector<std::unique_ptr<ReadContext>>& contexts) {
  Refresh result;
  std::vector<Entry> old = std::move(folder.entries);
  std::vector<OVEvent> oldRecords = std::move(folder.records);
  folder.entries = {};
  folder.records = {};
  int dirFD = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat dirInfo {};
  if (dirFD >= 0 && ::fstat(dirFD, &dirInfo) != 0) {
    ::close(dirFD);
    dirFD = -1;
  }
  if (dirFD < 0) {
    result.changed = result.differs = !old.empty();
    return result;
  }
  if (uint64_t(dirInfo.st_dev) != folder.dev || uint64_t(dirInfo.st_ino) != folder.ino) {
    // Another folder now stands under this path: nothing cached about it holds.
    result.changed = !old.empty();
    old.clear();
    oldRecords.clear();
    folder.dev = dirInfo.st_dev;
    folder.ino = dirInfo.st_ino;
    result.differs = true;
  }
  if (!useCache) {
    old.clear();
    oldRecords.clear();
  }
  DIR* listing = ::fdopendir(dirFD);
  if (listing == nullptr) {
    ::close(dirFD);
    result.changed = result.differs = true;
    return result;
  }
  const int64_t now = nowNanos();
  // While the listing repeats the cached one in order (the usual case), entries are kept in
  // place in `old`, so that a large folder is never held twice; at the first difference the
  // rest goes to a new list.
  bool inPlace = true;
  std::size_t kept = 0;  // entries kept in place: old[0, kept)
  std::size_t cursor = 0;
  bool matchedInOrder = true;
  std::unordered_map<std::string, std::size_t> byName;  // built only when the order differs
  std::vector<Entry>& out = folder.entries;
  std::vector<OVEvent>& outRecords = folder.records;
  auto leaveInPlace = [&] {
    if (!inPlace) return;
    inPlace = false;
    result.changed = true;
    out.reserve(old.size() + 16);
    outRecords.reserve(old.size() + 16);
    for (std::size_t i = 0; i < kept; ++i) {
      out.push_back(std::move(old[i]));
      outRecords.push_back(std::move(oldRecords[i]));
    }
  };
  std::vector<char> names;
  std::vector<Listed> batch;
  bool more = true;
  while (more) {
    // 1. The next batch of names, each matched with its cached entry.
    names.clear();
    batch.clear();
    while (batch.size() < batchSize) {
      dirent* listed = ::readdir(listing);
      if (listed == nullptr) {
        more = false;
        break;
      }
      const char* name = listed->d_name;
      if (!isEventFileName(name)) continue;
      // Opening a device can have effects of its own: skip what is known not to be a file.
      if (listed->d_type != DT_REG && listed->d_type != DT_UNKNOWN) continue;
      Listed& item = batch.emplace_back();
      item.nameAt = uint32_t(names.size());
      names.insert(names.end(), name, name + std::strlen(name) + 1);
      // The cached entry of this name: usually the next one in the old listing order.
      if (matchedInOrder && cursor < old.size() && old[cursor].named(name)) {
        item.cached = cursor++;
        continue;
      }
      if (matchedInOrder) {
        matchedInOrder = false;
        item.mismatch = true;
        // Everything before `cursor` has been matched already; names in a folder are unique.
        byName.reserve(old.size() - cursor);
        for (std::size_t i = cursor; i < old.size(); ++i) byName.emplace(old[i].fullName(), i);
      }
      auto found = byName.find(name);
      if (found != byName.end()) {
        item.cached = found->second;
        byName.erase(found);
      }
    }
    // 2. Stat or read each, on several threads.
    examineBatch(dirFD, names, old, batch, contexts, now);
    // 3. In listing order, keep what was reused and what was read.
    for (Listed& item : batch) {
      if (item.mismatch) leaveInPlace();
      const std::size_t cached = item.cached;
      if (item.outcome == Listed::kReused) {
        if (!inPlace) {
          out.push_back(std::move(old[cached]));
          outRecords.push_back(std::move(oldRecords[cached]));
        } else {
          // In place, `cached` is `kept` itself.
          ++kept;
        }
        continue;
      }
      result.changed = true;
      if (item.outcome == Listed::kRead
              ? cached == kNone ||
                    !sameFile(item.fresh, item.freshRecord, old[cached], oldRecords[cached])
              : cached != kNone) {
        result.differs = true;
      }
      if (item.outcome == Listed::kUnreadable) {
        // Left out, and tried again next time; the in-place list cannot skip a slot.
        leaveInPlace();
        continue;
      }
      if (inPlace) {
        // `cached` is that very slot
        oldRecords[kept] = std::move(item.freshRecord);
        old[kept++] = std::move(item.fresh);
      } else {
        out.push_back(std::move(item.fresh));
        outRecords.push_back(std::move(item.freshRecord));
      }
    }
  }
  ::closedir(listing);
  if (inPlace) {
    if (kept != old.size()) result.changed = result.differs = true;
    old.resize(kept);
    oldRecords.resize(kept);
    out = std::move(old);
    outRecords = std::move(oldRecords);
  } else if (out.size() != old.size()) {
    result.changed = result.differs = true;
  }
  return result;
}

const Entry& entryAt(const LogCache& cache, uint32_t index) {
  const std::size_t first = cache.folders[0].entries.size();
  return index < first ? cache.folders[0].entries[index] : cache.folders[1].entries[index - first];
}

const OVEvent& recordAt(const LogCache& cache, uint32_t index) {
  const std::size_t first = cache.folders[0].records.size();
  return index < first ? cache.folders[0].records[index] : cache.folders[1].records[index - first];
}

// Works out the log order of both folders' records: each id once, sorted.
void computeOrder(LogCache& cache) {
  const std::vector<Entry>& outbox = cache.folders[0].entries;
  const std::vector<Entry>& events = cache.folders[1].entries;
  // Within the events folder, records named after their own id cannot repeat (names in a
  // folder are unique), so only the outbox's ids and oddly named records need a lookup.
  std::unordered_set<std::string_view> mayRepeat;
  for (std::size_t i = 0; i < outbox.size(); ++i) {
    if (outbox[i].flags & kIsEvent) mayRepeat.insert(cache.folders[0].records[i].eventID.view());
  }
  for (std::size_t i = 0; i < events.size(); ++i) {
    if ((events[i].flags & kIsEvent) && !(events[i].flags & kNameIsID)) {
      mayRepeat.insert(cache.folders[1].records[i].eventID.view());
    }
  }
  std::vector<uint32_t>& chosen = cache.order;
  chosen.clear();
  chosen.reserve(outbox.size() + events.size());
  std::unordered_map<std::string_view, std::size_t> byID;
  uint32_t index = 0;
  for (int f = 0; f < 2; ++f) {
    const std::size_t keepFirst = chosen.size();
    const FolderCache& folder = cache.folders[f];
    for (std::size_t i = 0; i < folder.entries.size(); ++i) {
      const uint32_t at = index++;
      if (!(folder.entries[i].flags & kIsEvent)) continue;
      const std::string_view id = folder.records[i].eventID.view();
      if (f == 1 && !mayRepeat.contains(id)) {
        chosen.push_back(at);
        continue;
      }
      auto [found, inserted] = byID.emplace(id, chosen.size());
      if (inserted) {
        chosen.push_back(at);
      } else if (found->second >= keepFirst) {
        chosen[found->second] = at;  // within one folder the last file wins
      }
    }
  }
  std::sort(chosen.begin(), chosen.end(), [&cache](uint32_t a, uint32_t b) {
    return OVEventPrecedes(recordAt(cache, a), recordAt(cache, b));
  });
  cache.orderKnown = true;
}

// Records of both folders in log order, copied: the cache keeps its own.
OVEventList copyInOrder(const LogCache& cache) {
  OVEventList events;
  events.reserve(cache.order.size());
  for (uint32_t index : cache.order) events.push_back(recordAt(cache, index));
  return events;
}

// The same, taking the records from a cache that is not needed afterwards: with every record in
// the events folder (the usual case), its list is put in order in place rather than copied,
// which keeps a one-shot command's peak memory down.
OVEventList takeInOrder(LogCache& cache) {
  const std::size_t first = cache.folders[0].entries.size();
  for (uint32_t index : cache.order) {
    if (index < first) return copyInOrder(cache);
  }
  OVEventList events = std::move(cache.folders[1].records);
  cache.folders[0] = {};
  cache.folders[1].entries = {};
  constexpr uint32_t kDropped = ~uint32_t{0};
  std::vector<uint32_t> destination(events.size(), kDropped);
  for (std::size_t k = 0; k < cache.order.size(); ++k) {
    destination[cache.order[k] - first] = uint32_t(k);
  }
  const std::size_t count = cache.order.size();
  cache.order = {};
  // Each swap puts one record in its final place; records left over end up past `count`.
  for (std::size_t i = 0; i < events.size(); ++i) {
    while (destination[i] != kDropped && destination[i] != i) {
      const uint32_t j = destination[i];
      std::swap(events[i], events[j]);
      std::swap(destination[i], destination[j]);
    }
  }
  events.resize(count);
  return events;
}

// --- The cache file ---

// Writes the payload straight to the open file in pieces, so that a large cache is never held
// twice in memory, and checksums it on the way. Positions are relative to the payload, which
// starts 4-aligned after the header.
class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {
    out_.reserve(kPiece + 4096);
    XXH3_64bits_reset(hash_.get());
  }
  void u8(uint8_t v) { out_.push_back(char(v)); }
  void pad() {
    while ((written_ + out_.size()) % 4 != 0) out_.push_back('\0');
  }
  template <typename T>
  void raw(T v) {
    out_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void text(std::string_view s) {
    pad();
    raw(uint32_t(s.size()));
    out_.append(s);
    out_.push_back('\0');
    pad();
    if (out_.size() >= kPiece) flush();
  }
  uint32_t ref(const OVStr& s) {
    if (s.empty()) return 0;
    auto [found, inserted] = table_.emplace(s.view(), uint32_t(tableOrder_.size() + 1));
    if (inserted) tableOrder_.push_back(s.view());
    return found->second;
  }
  uint64_t position() const { return written_ + out_.size(); }
  const std::vector<std::string_view>& table() const { return tableOrder_; }
  // Writes what is left; false (errno set) when any write failed.
  bool finish() {
    flush();
    return ok_;
  }
  uint64_t checksum() const { return XXH3_64bits_digest(hash_.get()); }

 private:
  static constexpr std::size_t kPiece = 1 << 20;
  void flush() {
    XXH3_64bits_update(hash_.get(), out_.data(), out_.size());
    if (ok_ && !OVWriteAll(fd_, out_.data(), out_.size())) ok_ = false;
    written_ += out_.size();
    out_.clear();
  }
  int fd_;
  bool ok_ = true;
  uint64_t written_ = 0;
  std::string out_;
  std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> hash_{XXH3_createState(),
                                                                 &XXH3_freeState};
  std::unordered_map<std::string_view, uint32_t> table_;
  std::vector<std::string_view> tableOrder_;
};

void putOptional(Writer& w, uint32_t& mask, uint32_t bit, const std::optional<OVStr>& value,
                 std::vector<uint32_t>& refs) {
  if (!value) return;
  mask |= bit;
  refs.push_back(w.ref(*value));
}

// Header: magic, version, table offset (in the payload), payload size, payload checksum. The
// payload: each folder with its entries, the log order, then the table of repeated texts.
bool encodeTo(int fd, const LogCache& cache) {
  char header[kHeaderSize] = {};
  if (!OVWriteAll(fd, header, sizeof header)) return false;
  Writer w(fd);
  for (const FolderCache& folder : cache.folders) {
    w.text(folder.path);
    w.raw(folder.dev);
    w.raw(folder.ino);
    w.raw(uint32_t(folder.entries.size()));
    for (std::size_t i = 0; i < folder.entries.size(); ++i) {
      const Entry& e = folder.entries[i];
      const OVEvent& record = folder.records[i];
      w.u8(e.flags);
      w.pad();
      w.raw(e.stat);
      if (!(e.flags & kNameIsID)) w.text(e.name);
      if (!(e.flags & kIsEvent)) continue;
      w.text(record.eventID);
      w.text(record.timestamp);
      w.raw(w.ref(record.eventType));
      w.raw(w.ref(record.deviceID));
      w.raw(w.ref(record.projectID));
      if (!(e.flags & kHasDetail)) continue;
      const OVEventDetail& d = *record.detail;
      uint32_t mask = 0;
      std::vector<uint32_t> refs;
      putOptional(w, mask, 1, d.firstDueAt, refs);
      putOptional(w, mask, 2, d.targetEventID, refs);
      putOptional(w, mask, 4, d.source, refs);
      putOptional(w, mask, 8, d.reason, refs);
      putOptional(w, mask, 16, d.category, refs);
      putOptional(w, mask, 32, d.day, refs);
      putOptional(w, mask, 64, d.label, refs);
      w.raw(mask);
      w.raw(d.days);
      for (uint32_t r : refs) w.raw(r);
    }
  }
  w.pad();
  w.raw(uint32_t(cache.order.size()));
  for (uint32_t index : cache.order) w.raw(index);
  // Repeated texts last, once each: the loader reads them first through the offset.
  w.pad();
  const auto tableOffset = uint32_t(w.position());
  const std::vector<std::string_view> table = w.table();
  w.raw(uint32_t(table.size()));
  for (std::string_view s : table) w.text(s);
  if (!w.finish()) return false;

  const uint64_t payloadSize = w.position();
  const uint64_t checksum = w.checksum();
  std::memcpy(header, kMagic, sizeof kMagic);
  std::memcpy(header + 8, &kFormatVersion, 4);
  std::memcpy(header + 12, &tableOffset, 4);
  std::memcpy(header + 16, &payloadSize, 8);
  std::memcpy(header + 24, &checksum, 8);
  return ::pwrite(fd, header, sizeof header, 0) == ssize_t(sizeof header);
}

// Walks a loaded payload; every read is bounds-checked, so a damaged file that slipped past the
// checksum is refused rather than trusted.
class Reader {
 public:
  Reader(const char* data, std::size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  void align() { pos_ = (pos_ + 3) & ~std::size_t{3}; }
  template <typename T>
  T raw() {
    T v{};
    if (pos_ + sizeof v > size_) {
      ok_ = false;
      return v;
    }
    std::memcpy(&v, data_ + pos_, sizeof v);
    pos_ += sizeof v;
    return v;
  }
  uint8_t u8() { return raw<uint8_t>(); }
  OVStr text() {
    align();
    const auto length = raw<uint32_t>();
    if (!ok_ || length > size_ - pos_ || pos_ + length >= size_ || data_[pos_ + length] != '\0') {
      ok_ = false;
      return {};
    }
    const char* chars = data_ + pos_;
    pos_ += length + 1;
    align();
    return OVStr::adopt(chars);
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

std::optional<OVStr> optionalRef(Reader& r, uint32_t mask, uint32_t bit,
                                 const std::vector<OVStr>& table) {
  if (!(mask & bit)) return std::nullopt;
  const auto index = r.raw<uint32_t>();
  if (index >= table.size()) return std::nullopt;
  return table[index];
}

// Loads the cache file into `cache` when it is ours, whole and current; otherwise leaves the
// cache empty. Never reports anything.
void load(const std::string& path, LogCache& cache) {
  // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO put in its place is not followed or waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) < kHeaderSize ||
      static_cast<std::size_t>(info.st_size) > kMaxCacheFileSize) {
    ::close(fd);
    return;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  std::unique_ptr<char[]> block(new char[size + 8]);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, block.get() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done != size || std::memcmp(block.get(), kMagic, sizeof kMagic) != 0) return;
  uint32_t version, tableOffset;
  uint64_t payloadSize, checksum;
  std::memcpy(&version, block.get() + 8, 4);
  std::memcpy(&tableOffset, block.get() + 12, 4);
  std::memcpy(&payloadSize, block.get() + 16, 8);
  std::memcpy(&checksum, block.get() + 24, 8);
  const char* payload = block.get() + kHeaderSize;
  if (version != kFormatVersion || payloadSize != size - kHeaderSize || tableOffset > payloadSize ||
      XXH3_64bits(payload, payloadSize) != checksum) {
    return;
  }

  Reader tableReader(payload + tableOffset, payloadSize - tableOffset);
  std::vector<OVStr> table(1);
  const auto tableCount = tableReader.raw<uint32_t>();
  if (tableCount > payloadSize / 8) return;
  table.reserve(tableCount + 1);
  for (uint32_t i = 0; i < tableCount && tableReader.ok(); ++i) table.push_back(tableReader.text());
  if (!tableReader.ok()) return;
  Reader r(payload, tableOffset);
  LogCache loaded;
  for (FolderCache& folder : loaded.folders) {
    folder.path = r.text().str();
    folder.dev = r.raw<uint64_t>();
    folder.ino = r.raw<uint64_t>();
    const auto count = r.raw<uint32_t>();
    if (!r.ok() || count > payloadSize / 8) return;
    folder.entries.resize(count);
    folder.records.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      Entry& e = folder.entries[i];
      OVEvent& record = folder.records[i];
      e.flags = r.u8();
      r.align();
      e.stat = r.raw<uint64_t>();
      if (!(e.flags & kNameIsID)) e.name = r.text();
      if (e.flags & kIsEvent) {
        record.eventID = r.text();
        record.timestamp = r.text();
        const auto type = r.raw<uint32_t>(), device = r.raw<uint32_t>(),
                   project = r.raw<uint32_t>();
        if (type >= table.size() || device >= table.size() || project >= table.size()) return;
        record.eventType = table[type];
        record.deviceID = table[device];
        record.projectID = table[project];
        if (record.eventID.empty()) return;
        if (e.flags & kNameIsID) e.name = record.eventID;
        if (e.flags & kHasDetail) {
          OVEventDetail d;
          const auto mask = r.raw<uint32_t>();
          d.days = r.raw<int64_t>();
          d.firstDueAt = optionalRef(r, mask, 1, table);
          d.targetEventID = optionalRef(r, mask, 2, table);
          d.source = optionalRef(r, mask, 4, table);
          d.reason = optionalRef(r, mask, 8, table);
          d.category = optionalRef(r, mask, 16, table);
          d.day = optionalRef(r, mask, 32, table);
          d.label = optionalRef(r, mask, 64, table);
          record.detail = OVPooledDetail(d);
        }
      } else if (e.flags & kNameIsID) {
        return;  // a non-event has no id to name it by
      }
      if (!r.ok()) return;
    }
  }
  r.align();
  const auto orderCount = r.raw<uint32_t>();
  const std::size_t total = loaded.folders[0].entries.size() + loaded.folders[1].entries.size();
  if (!r.ok() || orderCount > total) return;
  loaded.order.resize(orderCount);
  for (uint32_t& index : loaded.order) {
    index = r.raw<uint32_t>();
    if (index >= total || !(entryAt(loaded, index).flags & kIsEvent)) return;
  }
  if (!r.ok()) return;
  // Only now, with the whole file sound: its texts join the pool and live on.
  for (std::size_t i = 1; i < table.size(); ++i) {
    OVStr canonical = OVInternAdopted(table[i].data());
    (void)canonical;  // later interning of equal texts finds these
  }
  OVKeepForever(std::move(block));
  bool same = true;
  for (int f = 0; f < 2; ++f) {
    if (loaded.folders[f].path != cache.folders[f].path) {
      same = false;  // another log's cache
      continue;
    }
    cache.folders[f].dev = loaded.folders[f].dev;
    cache.folders[f].ino = loaded.folders[f].ino;
    cache.folders[f].entries = std::move(loaded.folders[f].entries);
    cache.folders[f].records = std::move(loaded.folders[f].records);
  }
  if (same) {
    cache.order = std::move(loaded.order);
    cache.orderKnown = true;
  }
}

void save(const std::string& path, const LogCache& cache) {
  // A read-only local root, a folder in the way, a full disk: the cache is only an accelerator.
  // Nor is it flushed to disk: one lost or torn in a crash fails its checksum and is rebuilt.
  OVWriteFileAtomicallyWith([&cache](int fd) { return encodeTo(fd, cache); }, path,
                            OVReplace::kAllowed, /*durable=*/false, nullptr);
}

}  // namespace

OVEventList OVReadEventLog(const std::string& outbox, const std::string& events,
                           const std::string& cacheFile) {
  const bool useCache = std::getenv("ORVANTA_NO_CACHE") == nullptr;
  std::lock_guard<std::mutex> guard(cachesLock());
  LogCache scratch;
  LogCache& cache =
      useCache && keepInMemory ? caches()[outbox + '\n' + events + '\n' + cacheFile] : scratch;
  cache.folders[0].path = outbox;
  cache.folders[1].path = events;
  if (useCache && !cache.loaded) {
    cache.loaded = true;
    load(cacheFile, cache);
  }
  std::vector<std::unique_ptr<ReadContext>> contexts;
  bool differs = false;
  for (FolderCache& folder : cache.folders) {
    const Refresh refresh = refreshFolder(folder, useCache, contexts);
    differs = differs || refresh.differs;
    if (refresh.changed) cache.orderKnown = false;
  }
  contexts.clear();
  if (!cache.orderKnown) computeOrder(cache);
  if (useCache && differs) save(cacheFile, cache);
  return &cache == &scratch ? takeInOrder(cache) : copyInOrder(cache);
}

void OVForgetEventLogMemory() {
  std::lock_guard<std::mutex> guard(cachesLock());
  caches().clear();
}

void OVKeepEventLogInMemory(bool keep) {
  std::lock_guard<std::mutex> guard(cachesLock());
  keepInMemory = keep;
  if (!keep) caches().clear();
}

void OVSetEventCacheBatching(std::size_t size, std::size_t parallelFromSize) {
  std::lock_guard<std::mutex> guard(cachesLock());
  batchSize = size != 0 ? size : kDefaultBatchSize;
  parallelFrom = parallelFromSize != 0 ? parallelFromSize : kDefaultParallelFrom;
}

void OVSetEventCacheRacyWindow(int64_t nanoseconds) {
  std::lock_guard<std::mutex> guard(cachesLock());
  racyWindowNs = nanoseconds;
}
