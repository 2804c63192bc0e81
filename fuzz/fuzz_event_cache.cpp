// The record cache file, as a command finds it in the local root: loaded, then handed to every
// reader of the log. The fuzzing build skips the checksum (ORVANTA_FUZZ_SKIP_CACHE_CHECKSUM),
// so that every input reaches the walk behind it, as a resealed damaged file would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "store/event_cache_file.h"
#include "store/roots.h"
#include "store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static OVReviewStore store;
  // The loader wants 8 readable bytes past the file.
  std::unique_ptr<char[]> block(new char[size + 8]);
  if (size != 0) std::memcpy(block.get(), data, size);
  std::memset(block.get() + size, 0, 8);
  OVLogCache cache;
  // The seeds were written for these folders (fuzz_roots.cpp), so they load whole.
  cache.folders[0].path = OVOutboxRoot();
  cache.folders[1].path = OVEventsRoot();
  if (!OVDecodeEventCache(std::move(block), size, cache)) return 0;
  for (const OVFolderCache& folder : cache.folders) {
    if (folder.entries.size() != folder.records.size()) std::abort();
    for (const OVCacheEntry& entry : folder.entries) {
      if (!entry.named(entry.fullName())) std::abort();
    }
  }
  OVEventList events;
  for (uint32_t index : cache.order) {
    const OVEvent& record = cache.recordAt(index);
    if (record.eventID.empty()) std::abort();
    events.push_back(record);
  }
  for (std::size_t i = 1; i < events.size(); ++i) {
    if (!OVEventPrecedes(events[i - 1], events[i])) std::abort();
  }
  Json states = store.statesFromEvents(events);
  // Every project of the log in the snapshot, so that the due queue judges each.
  Json projects = Json::array();
  for (const auto& [id, state] : states.items()) projects.push_back({{"id", id}, {"name", id}});
  Json due = store.dueProjectsFromSnapshot({{"projects", projects}}, events);
  (void)OVSerializeJSON(states);
  (void)OVSerializeJSON(due);
  return 0;
}
