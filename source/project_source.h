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
  // The review walk stopped or its queue ran out: a source that changed the user's own view to
  // show projects puts it back. Most sources have nothing to undo.
  virtual void walkEnded() {}
};

// The sources, each made in its own folder, so that choosing one needs none of their headers
// and no source folder is included back from here.
std::unique_ptr<OVProjectSource> OVMakeThingsSource();
std::unique_ptr<OVProjectSource> OVMakeTaskwarriorSource();

// The source ORVANTA_SOURCE names, read at every call: unset, empty or "things" is Things,
// "taskwarrior" is Taskwarrior. Any other value gives nothing, with a usage-like store error
// naming the value and the accepted ones.
std::unique_ptr<OVProjectSource> OVProjectSourceFromEnvironment(OVStoreError* error);
