/*
 * Takes a snapshot by running the scan-things script, and extends one particular failure message
 * with advice on ORVANTA_SOURCE.
 */
#include "store/store.h"
#include "things/query_runner.h"
#include "things/things_source.h"

void OVExplainThingsUnavailable(OVStoreError* error) {
  constexpr std::string_view kUnavailable = "Things automation is not available on this computer.";
  // The whole text must match, so rewording the message in the script would drop the advice; other
  // errors pass through unchanged.
  if (error == nullptr || error->message != kUnavailable) return;
  // Appended piece by piece: g++ 12 reports a false array-bounds overflow for the chained +.
  error->message.append(" ORVANTA_SOURCE chooses \"things\", which cannot run here: use ");
  error->message.append(kOVAcceptedSources);
  error->message.append(".");
}

std::optional<Json> OVThingsSource::readSnapshot(OVStoreError* error) {
  std::optional<Json> snapshot = OVRunJXA("scan-things", error);
  if (!snapshot) OVExplainThingsUnavailable(error);
  return snapshot;
}
