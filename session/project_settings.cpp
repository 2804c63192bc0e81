// Per-project settings: each change is one event in the shared log.
#include "platform/change_signal.h"
#include "store/store.h"
#include "store/text.h"

// The range is checked before anything is appended, so a refused value leaves the log untouched: 1
// and 3650 pass, 0 and 3651 fail.
std::optional<Json> OVReviewStore::setInterval(int64_t days, const std::string& projectID,
                                               const std::optional<std::string>& reason,
                                               const std::optional<std::string>& source,
                                               OVStoreError* error) {
  if (days < 1 || days > 3650) {
    OVSetAppError(error, kOVErrorIntervalRange, "Review interval must be between 1 and 3650 days.");
    return std::nullopt;
  }
  Json detail = {{"days", days}};
  // A reason that is absent or empty after trimming is left out of the detail rather than stored
  // as an empty text.
  if (std::string trimmed = reason ? OVTrim(*reason) : ""; !trimmed.empty()) {
    detail["reason"] = trimmed;
  }
  std::string trimmedSource = source ? OVTrim(*source) : "";
  // The detail always carries a source: an absent or blank one becomes "manual".
  detail["source"] = trimmedSource.empty() ? std::string("manual") : trimmedSource;
  auto record = appendEventType("interval_changed", projectID, detail, error);
  if (!record) return std::nullopt;
  // Posted only after the event was appended, so a listener that reads again can find the new
  // interval.
  OVPostChangeNotification();
  return Json{{"ok", true},
              {"project_id", projectID},
              {"interval_days", days},
              {"event_id", (*record)["event_id"]}};
}

// One entry point both sets and clears. " health " appends category_confirmed with "health", while
// a blank text appends category_removed without a detail and the response shows a null category.
std::optional<Json> OVReviewStore::setCategory(const std::string& category,
                                               const std::string& projectID, OVStoreError* error) {
  const std::string trimmed = OVTrim(category);
  auto record = trimmed.empty() ? appendEventType("category_removed", projectID, nullptr, error)
                                : appendEventType("category_confirmed", projectID,
                                                  {{"category", trimmed}}, error);
  if (!record) return std::nullopt;
  return Json{{"ok", true},
              {"project_id", projectID},
              {"category", trimmed.empty() ? Json(nullptr) : Json(trimmed)},
              {"event_id", (*record)["event_id"]}};
}

// Including a project again does not delete the earlier exclusion; it appends an event of the
// opposite type. The current state is not consulted here.
std::optional<Json> OVReviewStore::setExcluded(bool excluded, const std::string& projectID,
                                               OVStoreError* error) {
  auto record = appendEventType(excluded ? "excluded" : "included", projectID, nullptr, error);
  if (!record) return std::nullopt;
  return Json{{"ok", true},
              {"project_id", projectID},
              {"excluded", excluded},
              {"event_id", (*record)["event_id"]}};
}
