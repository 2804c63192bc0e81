// Probes that show whether event files travel between computers.
#include "store/store.h"
#include "store/text.h"

// Keeps log order; allEvents never fails, so the reply is ok even with no probes.
Json OVReviewStore::syncStatus(OVStoreError* error) {
  Json probes = Json::array();
  for (const OVEvent& event : allEvents(error)) {
    if (event.eventType != "sync_probe") continue;
    Json label = nullptr;
    if (event.detail && event.detail->label) label = *event.detail->label;
    probes.push_back({{"event_id", event.eventID},
                      {"timestamp", event.timestamp},
                      {"device_id", event.deviceID},
                      {"label", label}});
  }
  // Braced initializers are evaluated left to right, so the count is read before the array is
  // moved away.
  return {{"ok", true}, {"probe_count", probes.size()}, {"probes", std::move(probes)}};
}

std::optional<Json> OVReviewStore::writeSyncProbe(const std::optional<std::string>& label,
                                                  OVStoreError* error) {
  const std::string trimmed = label ? OVTrim(*label) : std::string();
  Json detail = Json::object();
  // A blank label such as "  " counts as none: the probe is still appended, and the reply carries
  // a null label.
  if (!trimmed.empty()) detail["label"] = trimmed;
  auto record = appendEventType("sync_probe", "", detail, error);
  if (!record) return std::nullopt;
  // Taken from the record as written, so the same event_id can be looked for in syncStatus on
  // another computer.
  return Json{{"ok", true},
              {"event_id", (*record)["event_id"]},
              {"timestamp", (*record)["timestamp"]},
              {"device_id", (*record)["device_id"]},
              {"label", trimmed.empty() ? Json(nullptr) : Json(trimmed)}};
}
