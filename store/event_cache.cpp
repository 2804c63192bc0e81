// The record cache behind reading the log. See event_cache.h for what it promises, and
// event_cache_file.cpp for the file it keeps between processes.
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

#include "store/event_cache_file.h"
#include "store/event_file.h"

namespace {

// Times this close to the moment of reading (or later) may still change within one tick of the
// file system's clock, which is as coarse as two seconds on some file systems.
constexpr int64_t kDefaultRacyWindowNs = 2'000'000'000;
int64_t racyWindowNs = kDefaultRacyWindowNs;
bool keepInMemory = true;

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

// A file read again describes the same record as before.
bool sameFile(const OVCacheEntry& a, const OVEvent& aRecord, const OVCacheEntry& b,
              const OVEvent& bRecord) {
  return a.stat == b.stat && a.flags == b.flags && a.name == b.name &&
         aRecord.eventID == bRecord.eventID;
}

std::mutex& cachesLock() {
  static std::mutex lock;
  return lock;
}

std::unordered_map<std::string, OVLogCache>& caches() {
  static auto* instance = new std::unordered_map<std::string, OVLogCache>();
  return *instance;
}

// What one thread needs to read files: its own parser and buffer. The buffer is left
// uninitialised, so that only the pages files are read into ever become resident (event files
// are small, and a warm read reads none).
struct ReadContext {
  OVEventParser parser;
  std::unique_ptr<char[]> buffer{new char[kOVMaxEventFileSize + 1 + OVEventParser::padding()]};
};

// Reads and parses one listed file into `entry` and `record`. False when it is not a readable
// regular file (it is then left out, and tried again at the next read).
bool readEntry(int dirFD, const char* name, ReadContext& context, int64_t now, OVCacheEntry& entry,
               OVEvent& record) {
  struct stat info {};
  std::size_t length = 0;
  char* buffer = context.buffer.get();
  if (!OVReadEventFile(dirFD, name, buffer, &length, &info)) return false;
  std::fill_n(buffer + length, OVEventParser::padding(), '\0');
  entry = OVCacheEntry();
  record = OVEvent();
  entry.stat = statKey(info);
  if (nanos(info.st_mtim) < now - racyWindowNs && nanos(info.st_ctim) < now - racyWindowNs) {
    entry.flags |= OVCacheEntry::kSettled;
  }
  if (auto event = context.parser.parse(buffer, length)) {
    record = std::move(*event);
    entry.flags |= OVCacheEntry::kIsEvent;
    const std::string_view id = record.eventID, listed = name;
    if (listed.size() == id.size() + 5 && listed.starts_with(id) && listed.ends_with(".json")) {
      entry.flags |= OVCacheEntry::kNameIsID;
    }
    if (record.detail) entry.flags |= OVCacheEntry::kHasDetail;
  }
  entry.name = (entry.flags & OVCacheEntry::kNameIsID) ? record.eventID : OVStr::unique(name);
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
  OVCacheEntry fresh;  // when kRead
  OVEvent freshRecord;
};

// Decides reuse or reads every file of [begin, end) of a batch. Runs on several threads at once:
// it touches only its own items, its own context and the (unchanging) cached entries.
void examine(int dirFD, const std::vector<char>& names, const std::vector<OVCacheEntry>& old,
             std::vector<Listed>& batch, std::size_t begin, std::size_t end, ReadContext& context,
             int64_t now) {
  for (std::size_t i = begin; i < end; ++i) {
    Listed& item = batch[i];
    const char* name = names.data() + item.nameAt;
    if (item.cached != kNone && (old[item.cached].flags & OVCacheEntry::kSettled)) {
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
void examineBatch(int dirFD, const std::vector<char>& names, const std::vector<OVCacheEntry>& old,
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
Refresh refreshFolder(OVFolderCache& folder, bool useCache,
                      std::vector<std::unique_ptr<ReadContext>>& contexts) {
  Refresh result;
  std::vector<OVCacheEntry> old = std::move(folder.entries);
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
  std::vector<OVCacheEntry>& out = folder.entries;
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
      if (!OVIsEventFileName(name)) continue;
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

// Works out the log order of both folders' records: each id once, sorted.
void computeOrder(OVLogCache& cache) {
  const std::vector<OVCacheEntry>& outbox = cache.folders[0].entries;
  const std::vector<OVCacheEntry>& events = cache.folders[1].entries;
  // Within the events folder, records named after their own id cannot repeat (names in a
  // folder are unique), so only the outbox's ids and oddly named records need a lookup.
  std::unordered_set<std::string_view> mayRepeat;
  for (std::size_t i = 0; i < outbox.size(); ++i) {
    if (outbox[i].flags & OVCacheEntry::kIsEvent) {
      mayRepeat.insert(cache.folders[0].records[i].eventID.view());
    }
  }
  for (std::size_t i = 0; i < events.size(); ++i) {
    if ((events[i].flags & OVCacheEntry::kIsEvent) &&
        !(events[i].flags & OVCacheEntry::kNameIsID)) {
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
    const OVFolderCache& folder = cache.folders[f];
    for (std::size_t i = 0; i < folder.entries.size(); ++i) {
      const uint32_t at = index++;
      if (!(folder.entries[i].flags & OVCacheEntry::kIsEvent)) continue;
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
    return OVEventPrecedes(cache.recordAt(a), cache.recordAt(b));
  });
  cache.orderKnown = true;
}

// Records of both folders in log order, copied: the cache keeps its own.
OVEventList copyInOrder(const OVLogCache& cache) {
  OVEventList events;
  events.reserve(cache.order.size());
  for (uint32_t index : cache.order) events.push_back(cache.recordAt(index));
  return events;
}

// The same, taking the records from a cache that is not needed afterwards: with every record in
// the events folder (the usual case), its list is put in order in place rather than copied,
// which keeps a one-shot command's peak memory down.
OVEventList takeInOrder(OVLogCache& cache) {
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

}  // namespace

OVEventList OVReadEventLog(const std::string& outbox, const std::string& events,
                           const std::string& cacheFile) {
  const bool useCache = std::getenv("ORVANTA_NO_CACHE") == nullptr;
  std::lock_guard<std::mutex> guard(cachesLock());
  OVLogCache scratch;
  OVLogCache& cache =
      useCache && keepInMemory ? caches()[outbox + '\n' + events + '\n' + cacheFile] : scratch;
  cache.folders[0].path = outbox;
  cache.folders[1].path = events;
  if (useCache && !cache.loaded) {
    cache.loaded = true;
    OVLoadEventCache(cacheFile, cache);
  }
  std::vector<std::unique_ptr<ReadContext>> contexts;
  bool differs = false;
  for (OVFolderCache& folder : cache.folders) {
    const Refresh refresh = refreshFolder(folder, useCache, contexts);
    differs = differs || refresh.differs;
    if (refresh.changed) cache.orderKnown = false;
  }
  contexts.clear();
  if (!cache.orderKnown) computeOrder(cache);
  if (useCache && differs) OVSaveEventCache(cacheFile, cache);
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
