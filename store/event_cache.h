#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "store/event.h"

// Reads the whole log (the outbox, then the events folder) into records in log order, through
// a cache of the records this computer has already parsed. Event files are written once under a
// fresh name and never changed, so a file whose name and stat data (inode, size, modification
// and change times to the nanosecond) match what was seen when it was parsed is not read again.
// Like git's index, an entry whose times were too close to the moment it was read is trusted
// only once it has been read again later (a file rewritten within one timestamp tick keeps its
// times).
//
// Two layers: the records stay in memory for the life of the process (a long-lived panel reads
// only what is new), and they are kept in `cacheFile` (in the local root: private to this
// computer, never synchronised) for the next process. The cache file is only ever an
// accelerator: a missing, damaged, foreign or older one is ignored and rewritten, silently,
// and a failed write changes nothing. ORVANTA_NO_CACHE (present, any value) turns both layers
// off, for comparing results against a cache-free read.
//
// A record present in both folders is taken from the outbox; within one folder the last file
// listed wins.
OVEventList OVReadEventLog(const std::string& outbox, const std::string& events,
                           const std::string& cacheFile);

// Forgets what this process holds in memory (tests, and comparisons against a cold read).
void OVForgetEventLogMemory();

// Whether records stay in memory between reads (the default, for a long-lived process such as
// the panel). A one-shot command turns it off: each read then loads the cache file and hands its
// records over without keeping a copy.
void OVKeepEventLogInMemory(bool keep);

// How many listed files are handled per batch, and from how many on a batch is spread over
// threads (0 restores either default). Tests set them low to reach the threaded path.
void OVSetEventCacheBatching(std::size_t batchSize, std::size_t parallelFrom);

// How close to the moment of reading a file's times must be for its entry to be read again next
// time (two seconds by default). Tests set it to 0 to see reuse without waiting.
void OVSetEventCacheRacyWindow(int64_t nanoseconds);
