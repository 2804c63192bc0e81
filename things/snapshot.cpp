#include "store/store.h"
#include "things/query_runner.h"
#include "things/things_source.h"

std::optional<Json> OVThingsSource::readSnapshot(OVStoreError* error) {
  return OVRunJXA("scan-things", error);
}
