#pragma once

#include <memory>
#include <optional>
#include <string>

#include "store/error.h"
#include "store/json.h"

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
