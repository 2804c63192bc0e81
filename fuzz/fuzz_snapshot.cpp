// snapshot.json (or the scan script's output): parsed, then read by everything that reads a
// snapshot — the due queue, the early advisories and the health signals — and written back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_events.h"
#include "planning/health.h"
#include "planning/planning.h"
#include "store/json.h"
#include "store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static OVReviewStore store;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<Json> snapshot = OVParseJSON(text, nullptr);
  if (!snapshot || !snapshot->is_object()) return 0;
  // States for every project the snapshot names, so that the fold's defaults are read too.
  OVEventList events;
  if (const Json* projects = OVList(*snapshot, "projects")) {
    for (const Json& project : *projects) {
      std::optional<std::string> id = OVText(project, "id");
      if (!id) continue;
      events.push_back(OVFuzzDiscoveryOf(*id));
      (void)OVHealthSignals(project, OVNow());
      (void)OVHasTag(project, "waiting");
    }
  }
  Json states = store.statesFromEvents(events);
  Json due = OVDueQueueFromStates(*snapshot, states);
  Json advisories = OVAdvisoriesFromStates(*snapshot, states, due);
  std::string written = OVSerializeJSON(due) + OVSerializeJSON(advisories);
  // Whatever was read, what Orvanta writes must read back as JSON.
  if (!OVParseJSON(OVSerializeJSON(*snapshot), nullptr)) std::abort();
  if (!OVParseJSON(OVSerializeJSON(due), nullptr)) std::abort();
  return 0;
}
