// Recording a review of the current project, optionally only after Things confirmed that it
// shows that project.
#include "platform/change_signal.h"
#include "session/session_lock.h"
#include "session/session_record.h"
#include "source/project_source.h"
#include "store/store.h"

namespace {

void failEmptyQueue(OVStoreError* error) {
  OVSetAppError(error, kOVErrorMarkEmptyQueue, "No project is waiting in the review queue.");
}

bool errorWasSet(const OVStoreError& error) {
  return !error.domain.empty() || error.code != 0 || !error.message.empty();
}

}  // namespace

std::optional<Json> OVReviewStore::markCurrentVerifyingVisible(bool verify, OVStoreError* error) {
  // Things is asked before the session lock is taken: the query has no time limit, and a
  // hanging script must not block every other session command on this computer. The answer is
  // compared with the head read under the lock.
  // One source for the whole step: the check's reading of it serves the show of the next
  // project.
  std::unique_ptr<OVProjectSource> source = OVProjectSourceFromEnvironment(error);
  if (!source) return std::nullopt;
  std::optional<std::string> visible;
  if (verify) {
    if (!OVSessionHead(OVSessionQueue(readSession()))) {
      failEmptyQueue(error);
      return std::nullopt;
    }
    OVStoreError queryError;
    visible = visibleProjectIDOf(*source, &queryError);
    if (!visible || visible->empty()) {
      if (errorWasSet(queryError)) {
        if (error != nullptr) *error = queryError;
      } else if (auto head = OVSessionHead(OVSessionQueue(readSession()));
                 head && !canShowProjectID(*head)) {
        OVSetAppError(error, kOVErrorNoVisibleProject,
                      OVSourceDisplayName() +
                          " cannot show the current review project: its name holds a character "
                          "that a context filter cannot carry. Check the project yourself, then "
                          "mark it with Orvanta mark-current --no-verify.");
      } else {
        OVSetAppError(error, kOVErrorNoVisibleProject,
                      OVSourceDisplayName() +
                          " is not showing a project. Open the queued review project and try "
                          "again.");
      }
      return std::nullopt;
    }
  }

  Json record;
  std::string reviewed;
  {
    OVSessionLock lock;
    record = readSession();
    Json queue = OVSessionQueue(record);
    auto head = OVSessionHead(queue);
    if (!head) {
      failEmptyQueue(error);
      return std::nullopt;
    }
    if (verify && *visible != *head) {
      OVSetAppError(error, kOVErrorOtherVisibleProject,
                    "The project visible in " + OVSourceDisplayName() +
                        " is not the current review project. Nothing was marked reviewed.");
      return std::nullopt;
    }
    std::optional<Json> event = appendEventType("reviewed", *head, nullptr, error);
    if (!event) return std::nullopt;

    queue.erase(queue.begin());
    record["active"] = OVActiveForQueue(queue);
    record["queue"] = queue;
    record["last_review_event_id"] = (*event)["event_id"];
    record["last_review_project_id"] = *head;
    if (!writeSession(record, error)) return std::nullopt;
    reviewed = *head;
  }
  showOrEndWalkOn(*source, OVSessionHead(OVSessionQueue(record)));
  OVPostChangeNotification();
  Json response = sessionResponse(record, nullptr);
  response["reviewed_project_id"] = reviewed;
  return response;
}
