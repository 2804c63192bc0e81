#pragma once

// The record cache as it is held in memory, and its file: `event-cache.bin` in the local root.
// Reading the log through it lives in event_cache.cpp; this is only the layout and its writer
// and loader.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/event.h"

// What is known of one listed file. Its record, if it holds one, is kept apart (in the same
// place of a parallel list), so that a one-shot command can hand the records over whole.
struct OVCacheEntry {
  enum Flags : uint8_t {
    kIsEvent = 1,   // the file held a record; otherwise it is a known non-event
    kSettled = 2,   // its times were safely in the past when it was read
    kNameIsID = 4,  // its name is the record's id plus ".json" (so the name is not stored)
    kHasDetail = 8,
  };

  OVStr name;         // the file's name; with kNameIsID the record's id (the name less ".json")
  uint64_t stat = 0;  // a digest of its stat data (inode, size, modification and change times)
  uint8_t flags = 0;

  bool named(std::string_view listed) const {
    if (!(flags & kNameIsID)) return name == listed;
    const std::string_view id = name;
    return listed.size() == id.size() + 5 && listed.substr(0, id.size()) == id &&
           listed.substr(id.size()) == ".json";
  }
  std::string fullName() const { return (flags & kNameIsID) ? name.str() + ".json" : name.str(); }
};

struct OVFolderCache {
  std::string path;
  uint64_t dev = 0, ino = 0;
  std::vector<OVCacheEntry> entries;  // in listing order
  std::vector<OVEvent> records;       // records[i] is entries[i]'s (empty unless kIsEvent)
};

struct OVLogCache {
  bool loaded = false;       // the cache file was tried
  OVFolderCache folders[2];  // the outbox, then the events folder
  // The log in order: indexes into the entries of both folders (the outbox's first), each
  // record once. Valid while `orderKnown`; any change to the entries clears it.
  std::vector<uint32_t> order;
  bool orderKnown = false;

  const OVCacheEntry& entryAt(uint32_t index) const {
    const std::size_t first = folders[0].entries.size();
    return index < first ? folders[0].entries[index] : folders[1].entries[index - first];
  }
  const OVEvent& recordAt(uint32_t index) const {
    const std::size_t first = folders[0].records.size();
    return index < first ? folders[0].records[index] : folders[1].records[index - first];
  }
};

// Loads the cache file at `path` into `cache` (whose folder paths are set) when it is ours,
// whole and current; otherwise leaves the cache as it was. Never reports anything.
void OVLoadEventCache(const std::string& path, OVLogCache& cache);

// The loader's core, on the file's `size` bytes in `block`. On success the folders whose paths
// match `cache`'s are filled (with the order when both match), the block is kept for the life of
// the process (records point into it) and its texts join the pool; on any failed check nothing of
// the block escapes and `cache` is unchanged. Every byte sequence is safe to hand in.
bool OVDecodeEventCache(std::unique_ptr<char[]> block, std::size_t size, OVLogCache& cache);

// The same checks without adopting anything, for the fuzz target: on success `into` holds the
// file's folders and order, its texts pointing into `bytes` (which must outlive it) and its
// details its own; nothing joins the pool or lives on. The fuzz target passes false for
// `verifyChecksum`, so that mutated inputs reach the checks behind it, as a resealed damaged
// file would; the loader above always verifies it.
bool OVWalkEventCache(const char* bytes, std::size_t size, OVLogCache& into,
                      bool verifyChecksum = true);

// Writes the cache file atomically; a failure (a read-only local root, a full disk) changes
// nothing, since the cache is only an accelerator.
void OVSaveEventCache(const std::string& path, const OVLogCache& cache);
