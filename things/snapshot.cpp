#include <optional>
#include <string>

#include "store/json_file.h"
#include "store/roots.h"
#include "store/store.h"
#include "things/query_runner.h"

namespace {

// A JSON file whose value counts only when it is an object: anything else gives nothing
// without an error, like a script that prints something other than an object.
std::optional<Json> readObjectFile(const std::string& path, OVStoreError* error) {
  std::optional<Json> value = OVReadJSONFile(path, error);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Json> OVReviewStore::scanThings(OVStoreError* error) {
  // A fixture stands in for the scan script's output, so scans work without Things.
  if (const char* fixture = OVEnvNonEmpty("ORVANTA_SNAPSHOT_FIXTURE")) {
    return readObjectFile(fixture, error);
  }
  return OVRunJXA("scan-things", error);
}

std::optional<Json> OVReviewStore::loadSnapshot(OVStoreError* error) {
  return readObjectFile(OVLocalRoot() + "/snapshot.json", error);
}
