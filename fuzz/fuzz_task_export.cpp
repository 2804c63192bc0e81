// Taskwarrior's export (what `task export` prints): mapped to a snapshot, then read by the due
// queue and the health signals like any snapshot; every project name also goes through the
// context filter, which must name that project and no other or refuse it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_events.h"
#include "planning/health.h"
#include "planning/planning.h"
#include "store/json.h"
#include "store/store.h"
#include "taskwarrior/task_context.h"
#include "taskwarrior/task_snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static OVReviewStore store;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<Json> tasks = OVParseJSON(text, nullptr);
  if (!tasks) return 0;
  const OVInstant now = *OVDate("2024-05-15T09:00:00.000Z");
  Json snapshot = OVSnapshotFromTaskExport(*tasks, now);
  OVEventList events;
  if (const Json* projects = OVList(snapshot, "projects")) {
    for (const Json& project : *projects) {
      std::optional<std::string> id = OVText(project, "id");
      if (!id) std::abort();  // every mapped project has its name as its id
      std::optional<std::string> filter = OVTaskFilterForProject(*id);
      if (filter && OVProjectFromTaskFilter(*filter) != id) std::abort();
      events.push_back(OVFuzzDiscoveryOf(*id));
      (void)OVHealthSignals(project, now);
    }
  }
  Json states = store.statesFromEvents(events);
  Json due = OVDueQueueFromStates(snapshot, states);
  // Whatever was read, the stored snapshot and the queue must read back as JSON.
  if (!OVParseJSON(OVSerializeJSON(snapshot), nullptr)) std::abort();
  if (!OVParseJSON(OVSerializeJSON(due), nullptr)) std::abort();
  return 0;
}
