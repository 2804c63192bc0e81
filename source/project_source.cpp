// The store's three contacts with the project source, and the test overrides that take
// precedence over every source.
#include "source/project_source.h"

#include <cstdlib>
#include <string_view>

#include "platform/host.h"
#include "store/json_file.h"
#include "store/roots.h"
#include "store/store.h"

namespace {

// A JSON file whose value counts only when it is an object: anything else gives nothing
// without an error, like a script that prints something other than an object.
std::optional<Json> readObjectFile(const std::string& path, OVStoreError* error,
                                   OVParsedFileMemo* memo = nullptr) {
  std::optional<Json> value =
      memo != nullptr ? OVReadJSONFile(path, error, *memo) : OVReadJSONFile(path, error);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

std::unique_ptr<OVProjectSource> sourceNamed(std::string_view name) {
  if (name == "things") return OVMakeThingsSource();
  if (name == "taskwarrior") return OVMakeTaskwarriorSource();
  return nullptr;
}

}  // namespace

std::unique_ptr<OVProjectSource> OVProjectSourceFromEnvironment(OVStoreError* error) {
  const char* raw = std::getenv("ORVANTA_SOURCE");
  std::string_view name = raw == nullptr ? std::string_view() : std::string_view(raw);
  if (name.empty()) name = OVPlatformDefaultSource();
  if (std::unique_ptr<OVProjectSource> source = sourceNamed(name)) return source;
  OVSetAppError(error, kOVErrorUnknownSource,
                "Unknown project source \"" + OVValidUTF8(name) + "\" in ORVANTA_SOURCE: use " +
                    kOVAcceptedSources + ".");
  return nullptr;
}

std::optional<Json> OVProjectSource::readProject(const std::string& /*projectID*/,
                                                 OVStoreError* error) {
  OVSetAppError(error, kOVErrorNoTodoChanges, kOVNoTodoChanges);
  return std::nullopt;
}

std::optional<Json> OVProjectSource::changeTodo(const std::string& /*projectID*/,
                                                const OVTodoRequest& /*request*/,
                                                OVStoreError* error) {
  OVSetAppError(error, kOVErrorNoTodoChanges, kOVNoTodoChanges);
  return std::nullopt;
}

std::optional<Json> OVProjectSource::finishTodoChange(const std::string& /*projectID*/,
                                                      const Json& /*record*/, OVStoreError* error) {
  OVSetAppError(error, kOVErrorNoTodoChanges, kOVNoTodoChanges);
  return std::nullopt;
}

bool OVProjectSource::undoTodoChange(const Json& /*record*/, OVStoreError* error) {
  OVSetAppError(error, kOVErrorNoTodoChanges, kOVNoTodoChanges);
  return false;
}

std::string OVSourceDisplayName() {
  std::unique_ptr<OVProjectSource> source = OVProjectSourceFromEnvironment(nullptr);
  if (!source) source = sourceNamed(OVPlatformDefaultSource());
  return source->displayName();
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
  // One memo for the process: every store reads the same file, and the memo compares contents.
  static OVParsedFileMemo memo;
  return readObjectFile(OVLocalRoot() + "/snapshot.json", error, &memo);
}

std::optional<std::string> OVReviewStore::visibleProjectID(OVStoreError* error) {
  std::unique_ptr<OVProjectSource> source = OVProjectSourceFromEnvironment(error);
  if (!source) return std::nullopt;
  return visibleProjectIDOf(*source, error);
}

std::optional<std::string> OVReviewStore::visibleProjectIDOf(OVProjectSource& source,
                                                             OVStoreError* error) {
  // Present even when empty: the empty text means no project is shown.
  if (const char* pinned = std::getenv("ORVANTA_VISIBLE_PROJECT_ID")) return std::string(pinned);
  return source.shownProjectID(error);
}

bool OVReviewStore::showOrEndWalkOn(OVProjectSource& source,
                                    const std::optional<std::string>& projectID,
                                    OVStoreError* openError) {
  // The user's view was never changed when opening was turned off.
  if (OVEnvPresent("ORVANTA_NO_OPEN")) return true;
  if (projectID) return source.showProjectID(*projectID, openError);
  source.walkEnded();
  return true;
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

bool OVReviewStore::canShowProjectID(const std::string& projectID) const {
  std::unique_ptr<OVProjectSource> source = OVProjectSourceFromEnvironment(nullptr);
  return source == nullptr || OVEnvPresent("ORVANTA_NO_OPEN") ||
         source->canShowProjectID(projectID);
}

bool OVReviewStore::sourceShowsProjectsItself() const {
  std::unique_ptr<OVProjectSource> source = OVProjectSourceFromEnvironment(nullptr);
  return source == nullptr || source->showsProjectsItself();
}

void OVReviewStore::walkEnded() {
  // The user's view was never changed when opening was turned off.
  if (OVEnvPresent("ORVANTA_NO_OPEN")) return;
  if (std::unique_ptr<OVProjectSource> source = OVProjectSourceFromEnvironment(nullptr)) {
    source->walkEnded();
  }
}
