#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/error.h"
#include "store/event.h"
#include "store/json.h"

class OVProjectSource;

// The one store of Orvanta. It holds no state: creating it makes sure the local root, the
// outbox and the events folder exist, and every operation reads what it needs afresh from the
// files (the event log, snapshot.json, session.json), computes, writes and returns a result or
// fills the error out-parameter. Operations that fail return nothing (or false); an error
// reported by a called operation is passed on unchanged.
//
// The operations are defined in the subsystem folders, one source file per concern.
class OVReviewStore {
 public:
  // Creates the local root, its outbox and the events folder; never fails (a missing folder
  // shows up later as the failure of an operation that needs it).
  OVReviewStore();

  // --- Event log (store/event_log.cpp) ---
  // Appends an event: `projectID` empty means none, `detail` null or empty means none.
  // Returns the record as written.
  [[nodiscard]] std::optional<Json> appendEventType(const std::string& eventType,
                                                    const std::string& projectID,
                                                    const Json& detail, OVStoreError* error);
  // Copies outbox files into the events folder, never replacing a file there.
  bool flushOutbox(OVStoreError* error);
  // The whole log in log order. Never fails and never sets `error`.
  OVEventList allEvents(OVStoreError* error);

  // --- Project state (store/state_fold.cpp) ---
  // Folds records, in the order given, into an object from project id to project state.
  Json statesFromEvents(const OVEventList& events) const;

  // --- Sync probes (store/sync_probes.cpp) ---
  [[nodiscard]] std::optional<Json> writeSyncProbe(const std::optional<std::string>& label,
                                                   OVStoreError* error);
  Json syncStatus(OVStoreError* error);

  // --- Project settings (session/project_settings.cpp) ---
  [[nodiscard]] std::optional<Json> setInterval(int64_t days, const std::string& projectID,
                                                const std::optional<std::string>& reason,
                                                const std::optional<std::string>& source,
                                                OVStoreError* error);
  [[nodiscard]] std::optional<Json> setCategory(const std::string& category,
                                                const std::string& projectID, OVStoreError* error);
  [[nodiscard]] std::optional<Json> setExcluded(bool excluded, const std::string& projectID,
                                                OVStoreError* error);

  // --- Review requests (session/review_requests.cpp) ---
  // Asks for the project's review now, with an optional reason (trimmed; blank means none):
  // the project is due from the request until a later review or a withdrawal. Neither
  // operation checks that the project exists; both post the change notification.
  [[nodiscard]] std::optional<Json> requestReview(const std::string& projectID,
                                                  const std::optional<std::string>& reason,
                                                  OVStoreError* error);
  [[nodiscard]] std::optional<Json> withdrawReviewRequest(const std::string& projectID,
                                                          OVStoreError* error);

  // --- Project source (source/): the snapshot, the shown project, showing one ---
  // The chosen source's snapshot (or the fixture that stands in for every source).
  [[nodiscard]] std::optional<Json> scanSource(OVStoreError* error);
  [[nodiscard]] std::optional<Json> loadSnapshot(OVStoreError* error);
  // --- Scan and reconcile (planning/scan_reconcile.cpp) ---
  [[nodiscard]] std::optional<Json> scanAndReconcile(OVStoreError* error);
  // scanAndReconcile that also hands out what it read, so that a caller reads the log once:
  // the log as the scan left it (its own new records included) and its fold. Either may be null.
  [[nodiscard]] std::optional<Json> scanAndReconcileKeeping(OVEventList* events, Json* states,
                                                            OVStoreError* error);
  [[nodiscard]] std::optional<Json> dueProjects(OVStoreError* error);
  // --- Project source (source/), continued ---
  [[nodiscard]] std::optional<std::string> visibleProjectID(OVStoreError* error);
  bool openProjectID(const std::string& projectID, OVStoreError* error);
  // Whether ORVANTA_SOURCE names a source; the error names the value when it does not.
  bool checkSource(OVStoreError* error) const;
  // The walk stopped, its queue ran out, or the panel that showed it went away: the source puts
  // back what showing projects changed. The session is not touched, so a paused walk resumes
  // and its next show changes the view again.
  void walkEnded();
  // Whether the source can show this project at all (true when opening is turned off).
  bool canShowProjectID(const std::string& projectID) const;
  // Whether the source shows a project in a window of its own (false: the panel lists its
  // to-dos).
  bool sourceShowsProjectsItself() const;

  // --- Review planning (planning/) ---
  Json healthForProject(const Json& project, const Json& state) const;
  Json dueProjectsFromSnapshot(const Json& snapshot, const OVEventList& events) const;
  Json earlyAdvisoriesFromSnapshot(const Json& snapshot, const OVEventList& events,
                                   const Json& dueProjects) const;
  [[nodiscard]] std::optional<Json> exportState(OVStoreError* error);

  // --- Review insights (planning/insights.cpp): read-only, from the log and stored snapshot ---
  // One project's timeline, or without an id every project's last effective review.
  [[nodiscard]] std::optional<Json> historyForProjectID(const std::optional<std::string>& projectID,
                                                        OVStoreError* error);
  // Review statistics over the last `days` days (1 to 3650; the caller checks the range).
  [[nodiscard]] std::optional<Json> statsForDays(int64_t days, OVStoreError* error);
  // Projects falling due today and on each of the next `days` days (1 to 365).
  [[nodiscard]] std::optional<Json> forecastForDays(int64_t days, OVStoreError* error);

  // --- Review session (session/) ---
  Json readSession();
  bool writeSession(const Json& record, OVStoreError* error);
  std::optional<Json> itemForID(const std::string& projectID, const Json& due, const Json& snapshot,
                                const OVEventList& events) const;
  // itemForID with the log already folded, for callers that hold the states.
  std::optional<Json> itemFromStates(const std::string& projectID, const Json& due,
                                     const Json& snapshot, const Json& states) const;
  Json sessionResponse(const Json& record, OVStoreError* error);
  // sessionResponse with the log already folded, for callers that hold the states.
  Json sessionResponseFromStates(const Json& record, const Json& states);
  [[nodiscard]] std::optional<Json> startSessionRefreshing(bool refresh, OVStoreError* error);
  Json currentSessionItem(OVStoreError* error);
  bool openCurrentProject(OVStoreError* error);
  [[nodiscard]] std::optional<Json> markCurrentVerifyingVisible(bool verify, OVStoreError* error);
  [[nodiscard]] std::optional<Json> skipCurrent(OVStoreError* error);
  [[nodiscard]] std::optional<Json> stopSession(OVStoreError* error);
  [[nodiscard]] std::optional<Json> undoLastReview(OVStoreError* error);
  // --- The to-dos of the project under review (session/todo_actions.cpp) ---
  // Whether the source takes to-do changes (and reads one project at a time).
  bool sourceTakesTodoChanges() const;
  // The folders whose changes mean the source's own data changed elsewhere.
  std::vector<std::string> sourceDataFolders() const;
  // Reads the current project afresh from a source that takes to-do changes (one read of that
  // project, not a scan), stores it in the snapshot so that every command agrees, and returns
  // the session response. Other sources: the response alone.
  [[nodiscard]] std::optional<Json> refreshCurrentProject(OVStoreError* error);
  // One change to a to-do of the current project, kept for the walk's undo; returns the session
  // response with `todo_id`. Refused by a source that takes none, and for a to-do outside the
  // current project.
  [[nodiscard]] std::optional<Json> changeTodo(const struct OVTodoRequest& request,
                                               OVStoreError* error);
  // Replaces one project's entry in the stored snapshot (JSON null removes it).
  bool storeProjectEntry(const std::string& projectID, const Json& entry, OVStoreError* error);
  // Finishes the latest to-do change when it is an unfinished one of `projectID` (drawn before
  // the source read it): the source reads the project, the change's record takes what undo
  // checks, and the project's entry is returned. Nothing, with `error` untouched, when there is
  // no such change.
  [[nodiscard]] std::optional<Json> finishTodoChange(OVProjectSource& source,
                                                     const std::string& projectID,
                                                     OVStoreError* error);
  // undoLastReview's half for a to-do change that is the walk's latest action.
  [[nodiscard]] std::optional<Json> undoLastTodoChange(Json record, OVStoreError* error);

  // What every walking operation does to the source once its record is written: show
  // `projectID`, or with none end the walk, so the user's own view comes back. Called after the
  // session lock is released: the source may be slow to answer, and no other command waits for
  // it. Failures to show do not fail the step: the record is the walk's truth, and the next
  // step shows again; false with `openError` (may be null) filled tells a caller that reports.
  bool showOrEndWalk(const std::optional<std::string>& projectID,
                     OVStoreError* openError = nullptr);
  // visibleProjectID and showOrEndWalk on one source object, for a step that checks what the
  // source shows and then shows the next project: what the check read serves the show.
  [[nodiscard]] std::optional<std::string> visibleProjectIDOf(OVProjectSource& source,
                                                              OVStoreError* error);
  bool showOrEndWalkOn(OVProjectSource& source, const std::optional<std::string>& projectID,
                       OVStoreError* openError = nullptr);

  // --- Faces that show the walk (session/face_record.cpp) ---
  // A face (the terminal review, the panel) calls this once as it starts showing the walk: it
  // is recorded with its process in the local root, after the walk of a face that is gone was
  // ended. A walk driven from the command line records no face.
  void faceShowsWalk();
  // The check before every command and at a face's start: when every recorded face is gone
  // (killed, crashed) the walk's view ends as at a stop, so the source gives the user's own
  // view back; the session is not touched. True when it ended the view. One stat when no face
  // is recorded.
  bool endWalkOfGoneFaces();
  // The stop of a walk forgets this process's face, so a face that stopped cleanly leaves
  // nothing to check.
  void faceStopsWalk();

  // --- Daily check (daily/) ---
  [[nodiscard]] std::optional<Json> dailyCheck(OVStoreError* error);
};
