#include "store/roots.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/host.h"
#include "store/store.h"

bool OVEnvPresent(const char* name) {
  return std::getenv(name) != nullptr;
}

const char* OVEnvNonEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

namespace {

// $XDG_DATA_HOME when it holds an absolute path (the base directory rules ignore any other),
// else ~/.local/share.
std::string dataHome() {
  const char* data = OVEnvNonEmpty("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return data;
  return OVHomeFolder() + "/.local/share";
}

// The folder the first Orvanta used when it already exists, so that no log or outbox is left
// behind; otherwise the folder under the XDG data home.
std::string defaultRoot(const std::string& earlier, const std::string& underDataHome) {
  std::error_code ignored;
  const std::string path = OVHomeFolder() + earlier;
  if (std::filesystem::is_directory(path, ignored)) return path;
  return dataHome() + underDataHome;
}

}  // namespace

std::string OVLocalRoot() {
  if (const char* root = OVEnvNonEmpty("ORVANTA_LOCAL_ROOT")) return root;
  return defaultRoot("/Library/Application Support/Orvanta", "/orvanta");
}

std::string OVSharedRoot() {
  if (const char* root = OVEnvNonEmpty("ORVANTA_SHARED_ROOT")) return root;
  // Beside the local root, never inside it: a sync tool pointed at it must not carry the local
  // outbox, snapshot and session along.
  return defaultRoot("/Library/Mobile Documents/com~apple~CloudDocs/Orvanta", "/orvanta-shared");
}

std::string OVEventsRoot() {
  return OVSharedRoot() + "/events";
}

std::string OVOutboxRoot() {
  return OVLocalRoot() + "/outbox";
}

std::string OVEventCachePath() {
  return OVLocalRoot() + "/event-cache.bin";
}

OVReviewStore::OVReviewStore() {
  // Failures are dropped on purpose: the operation that needs a folder reports it.
  std::error_code ignored;
  std::filesystem::create_directories(OVLocalRoot(), ignored);
  std::filesystem::create_directories(OVOutboxRoot(), ignored);
  std::filesystem::create_directories(OVEventsRoot(), ignored);
}
