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

std::string OVLocalRoot() {
  if (const char* root = OVEnvNonEmpty("ORVANTA_LOCAL_ROOT")) return root;
  return OVHomeFolder() + "/Library/Application Support/Orvanta";
}

std::string OVSharedRoot() {
  if (const char* root = OVEnvNonEmpty("ORVANTA_SHARED_ROOT")) return root;
  return OVHomeFolder() + "/Library/Mobile Documents/com~apple~CloudDocs/Orvanta";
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
