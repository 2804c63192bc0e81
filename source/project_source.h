#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/error.h"
#include "store/json.h"

// One change to a to-do of the project under review, in the source's own words.
struct OVTodoRequest {
  enum class Kind { Add, Complete, Modify, Annotate };
  Kind kind = Kind::Add;
  std::string todoID;  // not for Add: the to-do's id, or its number as the source shows it
  std::vector<std::string> words;  // Add: the to-do; Modify: the modification; Annotate: the note
  // For a face that draws before it reads: a source may answer a completion with the project
  // as the change leaves it by its own account, its record marked "unfinished", and read the
  // project for real in finishTodoChange once the face has drawn.
  bool readLater = false;
};

// The refusal of a source that does not take to-do changes.
inline constexpr const char* kOVNoTodoChanges =
    "Things does not take changes from Orvanta: change the to-do in Things.";

// Where projects come from. Each source is one small class in a folder of its own; the store
// reaches it only through these operations, so everything downstream of the snapshot (the log,
// the fold, the due queue, health, the walk, the panel) is the same for every source.
class OVProjectSource {
 public:
  virtual ~OVProjectSource() = default;

  // The snapshot of the open projects, in the snapshot document's shape.
  [[nodiscard]] virtual std::optional<Json> readSnapshot(OVStoreError* error) = 0;
  // The id of the project the source shows; nothing or the empty text when it shows none
  // (with `error` set only when asking failed).
  [[nodiscard]] virtual std::optional<std::string> shownProjectID(OVStoreError* error) = 0;
  // Brings a project into view.
  virtual bool showProjectID(const std::string& projectID, OVStoreError* error) = 0;
  // The review walk stopped or paused (its queue ran out, or the panel that showed it went
  // away): a source that changed the user's own view to show projects puts it back, and the
  // next show changes it again. Most sources have nothing to undo.
  virtual void walkEnded() {}

  // --- To-dos of the project under review: a source that can change them (Taskwarrior) ---
  // Whether the source takes to-do changes from Orvanta and reads one project on its own; a
  // source that does not (Things) is changed by the user in its own window.
  virtual bool takesTodoChanges() const { return false; }
  // The project's entry read afresh, as readSnapshot would list it; JSON null when the source
  // lists no such project now. Only for a source that takes to-do changes.
  [[nodiscard]] virtual std::optional<Json> readProject(const std::string& projectID,
                                                        OVStoreError* error);
  // Applies one change to a to-do of `projectID` (see OVTodoRequest) and returns what undoing
  // it needs; a to-do outside the project is refused and nothing changes.
  [[nodiscard]] virtual std::optional<Json> changeTodo(const std::string& projectID,
                                                       const OVTodoRequest& request,
                                                       OVStoreError* error);
  // Reads `projectID` as an unfinished change (see OVTodoRequest::readLater) left it and
  // completes the record with what undo checks: {"undo": record, "project": entry}.
  [[nodiscard]] virtual std::optional<Json> finishTodoChange(const std::string& projectID,
                                                             const Json& record,
                                                             OVStoreError* error);
  // Puts a to-do back as the record from changeTodo says it was; refused when the to-do was
  // changed elsewhere since, or when the record was never finished.
  virtual bool undoTodoChange(const Json& record, OVStoreError* error);
  // Folders whose changes mean the source's own data changed (a task added in another
  // terminal): the faces follow them to keep the shown project live.
  virtual std::vector<std::string> dataFolders() const { return {}; }

  // The source's name in the user's texts ("Things", "Taskwarrior").
  virtual const char* displayName() const = 0;
  // Whether the source shows a project in a window of its own beside the panel; a source
  // without one has its to-dos listed on the panel.
  virtual bool showsProjectsItself() const { return true; }
  // Whether showProjectID can show this project at all: false for a name the source's own
  // way of showing cannot express.
  virtual bool canShowProjectID(const std::string& projectID) const {
    (void)projectID;
    return true;
  }
};

// The sources, each made in its own folder, so that choosing one needs none of their headers
// and no source folder is included back from here.
std::unique_ptr<OVProjectSource> OVMakeThingsSource();
std::unique_ptr<OVProjectSource> OVMakeTaskwarriorSource();

// The source ORVANTA_SOURCE names, read at every call: "things" is Things, "taskwarrior" is
// Taskwarrior, and unset or empty is the platform's own (Taskwarrior on Linux, Things on
// macOS). Any other value gives nothing, with a usage-like store error naming the value and
// the accepted ones.
std::unique_ptr<OVProjectSource> OVProjectSourceFromEnvironment(OVStoreError* error);

// The display name of the source ORVANTA_SOURCE names; the platform's own source's name when
// the value names none (every command then fails before a text could use it).
std::string OVSourceDisplayName();

// The values ORVANTA_SOURCE accepts, as the texts that name them say it.
inline constexpr const char* kOVAcceptedSources =
    "\"taskwarrior\" or \"things\" (unset or empty is \"taskwarrior\" on Linux and "
    "\"things\" on macOS)";
