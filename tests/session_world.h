#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/support/world.h"

// The pinned "now" of every session test.
inline constexpr const char* kSessionNow = "2024-05-15T09:00:00.000Z";

// A throw-away world for the session commands: the clock pinned to kSessionNow, the scan fed
// from a snapshot fixture, and Things never contacted unless a test registers a recorder or a
// visible-project script.
class OVSessionWorld : public OVTestWorld {
 public:
  OVSessionWorld();

  // A snapshot project that is healthy and long known to Things.
  static Json project(const std::string& id, const std::string& name);
  // Writes the fixture that the next scan reads.
  void setProjects(const std::vector<Json>& projects) const;
  // A snapshot of projects named after their ids ("A" is "Project A").
  void setProjectIDs(const std::vector<std::string>& ids) const;

  // Runs a command that must succeed and returns its result.
  Json ok(const std::vector<std::string>& args) const;

  std::string sessionPath() const { return localRoot + "/session.json"; }
  Json session() const;
  void writeSession(const Json& record) const { writeJSON(sessionPath(), record); }

  // Every stored byte a session command may change: session.json, snapshot.json and each
  // event file of the events folder and the outbox, by path.
  std::map<std::string, std::string> storedFiles() const;
  // The events of one type, in log order.
  std::vector<Json> eventsOfType(const std::string& type) const;
  // Puts a `reviewed` event for `projectID` into the shared folder, as another computer would.
  void reviewElsewhere(const std::string& projectID) const;

  // Registers a recorder as this world's handler of things: URLs and lets Things be asked.
  void recordThings();
  // The URLs the recorder was asked to open, waiting up to `patience` for at least `count`.
  std::vector<std::string> opened(
      std::size_t count = 1, std::chrono::milliseconds patience = std::chrono::seconds(30)) const;
  // A folder of query scripts whose current-things-project prints `answer` (a JSON text) or,
  // with a non-zero `status`, writes `stderrText` and fails. Running it leaves a marker file.
  void setVisibleScript(const std::string& answer, int status = 0,
                        const std::string& stderrText = "");
  bool visibleScriptRan() const;

  std::string fixturePath;
};

// The show URL of a project, as the recorder sees it.
std::string OVShowURL(const std::string& id);
