// The store's three contacts with the project source, and the test overrides that take
// precedence over every source.
#include "source/project_source.h"

#include <cstdlib>
#include <string_view>

#include "store/json_file.h"
#include "store/roots.h"
#include "store/store.h"

namespace {

// A JSON file whose value counts only when it is an object: anything else gives nothing
// without an error, like a script that prints something other than an object.
std::optional<Json> readObjectFile(const std::string& path, OVStoreError* error) {
  std::optional<Json> value = OVReadJSONFile(path, error);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

}  // namespace

std::unique_ptr<OVProjectSource> OVProjectSourceFromEnvironment(OVStoreError* error) {
  const char* raw = std::getenv("ORVANTA_SOURCE");
  const std::string_view name = raw == nullptr ? std::string_view() : std::string_view(raw);
  if (name.empty() || name == "things") return OVMakeThingsSource();
  if (name == "taskwarrior") return OVMakeTaskwarriorSource();
  OVSetAppError(error, kOVErrorUnknownSource,
                "Unknown project source \"" + OVValidUTF8(name) +
                    "\" in ORVANTA_SOURCE: use \"things\" (or leave it unset) or \"taskwarrior\".");
  return nullptr;
}

std::optional<Json> OVReviewStore::scanSource(OVStoreError* error) {
  std::unique_ptr<OVProjectSource> source = OVProjectSourceFromEnvironment(error);
  if (!source) return std::nullopt;
  // A fixture stands in for the source's answer, so scans work without Things or Taskwarrior.
  if (const char* fixture = OVEnvNonEmpty("ORVANTA_SNAPSHOT_FIXTURE")) {
    return readObjectFile(fixture, error);
  }
  return source->readSnapshot(error);
}

std::optional<Json> OVReviewStore::loadSnapshot(OVStoreError* error) {
  return readObjectFile(OVLocalRoot() + "/snapshot.json", error);
}

std::optional<std::string> OVReviewStore::visibleProjectID(OVStoreError* error) {
  std::unique_ptr<OVProjectSource> source = OVProjectSourceFromEnvironment(error);
  if (!source) return std::nullopt;
  // Present even when empty: the empty text means no project is shown.
  if (const char* pinned = std::getenv("ORVANTA_VISIBLE_PROJECT_ID")) return std::string(pinned);
  return source->shownProjectID(error);
}

bool OVReviewStore::openProjectID(const std::string& projectID, OVStoreError* error) {
  std::unique_ptr<OVProjectSource> source = OVProjectSourceFromEnvironment(error);
  if (!source) return false;
  if (OVEnvPresent("ORVANTA_NO_OPEN")) return true;
  return source->showProjectID(projectID, error);
}

bool OVReviewStore::checkSource(OVStoreError* error) const {
  return OVProjectSourceFromEnvironment(error) != nullptr;
}

void OVReviewStore::walkEnded() {
  // The user's view was never changed when opening was turned off.
  if (OVEnvPresent("ORVANTA_NO_OPEN")) return;
  if (std::unique_ptr<OVProjectSource> source = OVProjectSourceFromEnvironment(nullptr)) {
    source->walkEnded();
  }
}
