#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "store/clock.h"
#include "store/event.h"
#include "store/store.h"
#include "tests/support/world.h"

// In-process planning tests: the store's roots in a throw-away world, a pinned clock and the
// root collation locale unless a test picks another.
class OVPlanningTest : public ::testing::Test {
 protected:
  static constexpr const char* kNow = "2024-05-10T12:00:00.000Z";

  OVPlanningTest()
      : env_({{"HOME", world_.home},
              {"ORVANTA_LOCAL_ROOT", world_.localRoot},
              {"ORVANTA_SHARED_ROOT", world_.sharedRoot},
              {"LC_ALL", "C"},
              {"LC_COLLATE", std::nullopt},
              {"LANG", std::nullopt}}) {
    at(kNow);
  }

  // Pins the current time; `now` is a timestamp text with fractional seconds.
  void at(const std::string& now) {
    clock_.reset();
    clock_ = std::make_unique<OVScopedEnv>(
        std::map<std::string, std::optional<std::string>>{{"ORVANTA_NOW", now}});
  }

  // The timestamp text `seconds` away from the default pinned time.
  static std::string fromNow(double seconds) {
    auto base = *OVDateFromText(kNow);
    return OVISO(base + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
  }

  OVTestWorld world_;
  OVScopedEnv env_;
  std::unique_ptr<OVScopedEnv> clock_;
  OVReviewStore store_;
};

// Event records as the log reader hands them over, in the order a test lists them.
inline OVEvent OVTestEvent(const std::string& type, const std::string& projectID,
                           const std::string& timestamp, OVEventDetail detail = {},
                           bool withDetail = false) {
  static int counter = 0;
  OVEvent event;
  event.eventID = "event-" + std::to_string(++counter);
  event.eventType = type;
  event.timestamp = timestamp;
  event.deviceID = "test-device";
  event.projectID = projectID;
  if (withDetail) event.detail = std::make_shared<const OVEventDetail>(std::move(detail));
  return event;
}

inline OVEvent OVDiscovered(const std::string& projectID, const std::string& timestamp,
                            std::optional<std::string> firstDueAt = std::nullopt) {
  OVEventDetail detail;
  detail.firstDueAt = std::move(firstDueAt);
  return OVTestEvent("project_discovered", projectID, timestamp, detail, true);
}
// A discovery whose `first_due_at` held a value other than a text (its compact JSON).
inline OVEvent OVDiscoveredJSON(const std::string& projectID, const std::string& timestamp,
                                const std::string& firstDueAtJSON) {
  OVEventDetail detail;
  detail.firstDueAt = firstDueAtJSON;
  detail.firstDueAtIsJSON = true;
  return OVTestEvent("project_discovered", projectID, timestamp, detail, true);
}
inline OVEvent OVReviewed(const std::string& projectID, const std::string& timestamp) {
  return OVTestEvent("reviewed", projectID, timestamp);
}
inline OVEvent OVIntervalChanged(const std::string& projectID, const std::string& timestamp,
                                 int64_t days) {
  OVEventDetail detail;
  detail.days = days;
  return OVTestEvent("interval_changed", projectID, timestamp, detail, true);
}
inline OVEvent OVCategoryConfirmed(const std::string& projectID, const std::string& timestamp,
                                   const std::string& category) {
  OVEventDetail detail;
  detail.category = category;
  return OVTestEvent("category_confirmed", projectID, timestamp, detail, true);
}
inline OVEvent OVReviewRequested(const std::string& projectID, const std::string& timestamp,
                                 std::optional<std::string> reason = std::nullopt) {
  OVEventDetail detail;
  detail.reason = std::move(reason);
  return OVTestEvent("review_requested", projectID, timestamp, detail, detail.reason.has_value());
}
