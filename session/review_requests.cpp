// Asking for a project's review before its time, and taking the request back: each is one
// event in the shared log, so every computer sees it; the fold decides when a request is open.
#include "platform/change_signal.h"
#include "store/store.h"
#include "store/text.h"

namespace {

// The shape every per-project setting prints.
Json requestResult(const std::string& projectID, const Json& record) {
  return Json{{"ok", true}, {"project_id", projectID}, {"event_id", record["event_id"]}};
}

}  // namespace

std::optional<Json> OVReviewStore::requestReview(const std::string& projectID,
                                                 const std::optional<std::string>& reason,
                                                 OVStoreError* error) {
  Json detail = Json::object();
  if (std::string trimmed = reason ? OVTrim(*reason) : ""; !trimmed.empty()) {
    detail["reason"] = trimmed;
  }
  auto record = appendEventType("review_requested", projectID, detail, error);
  if (!record) return std::nullopt;
  // A running panel reads its current item again: the project may now be due.
  OVPostChangeNotification();
  return requestResult(projectID, *record);
}

std::optional<Json> OVReviewStore::withdrawReviewRequest(const std::string& projectID,
                                                         OVStoreError* error) {
  auto record = appendEventType("review_request_withdrawn", projectID, nullptr, error);
  if (!record) return std::nullopt;
  OVPostChangeNotification();
  return requestResult(projectID, *record);
}
