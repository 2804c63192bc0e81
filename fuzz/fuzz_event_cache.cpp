// The record cache file, as a command finds it in the local root: loaded, then handed to every
// reader of the log. The walk skips the checksum, so that every input reaches the checks behind
// it, as a resealed damaged file would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "store/event_cache_file.h"
#include "store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static OVReviewStore store;
  // Walked without adopting: a command keeps a loaded block for its life, which here would
  // pile up over millions of inputs. The checks are the loader's own.
  std::vector<char> block(data, data + size);
  OVLogCache cache;
  if (!OVWalkEventCache(block.data(), size, cache, /*verifyChecksum=*/false)) return 0;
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
