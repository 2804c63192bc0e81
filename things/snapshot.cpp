#include "store/store.h"
#include "things/query_runner.h"
#include "things/things_source.h"

void OVExplainThingsUnavailable(OVStoreError* error) {
  constexpr std::string_view kUnavailable = "Things automation is not available on this computer.";
  if (error == nullptr || error->message != kUnavailable) return;
  error->message += std::string(" ORVANTA_SOURCE chooses \"things\", which cannot run here: use ") +
                    kOVAcceptedSources + ".";
}

std::optional<Json> OVThingsSource::readSnapshot(OVStoreError* error) {
  std::optional<Json> snapshot = OVRunJXA("scan-things", error);
  if (!snapshot) OVExplainThingsUnavailable(error);
  return snapshot;
}
