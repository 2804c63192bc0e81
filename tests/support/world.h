#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/json.h"

// What one run of an executable left: its output streams, exit status and the parsed output.
struct OVRunResult {
  std::string out;
  std::string err;
  int status = -1;
  Json json;  // the standard output parsed, or a discarded value when it is not JSON
};

// A throw-away world for one test: a temporary folder with its own home, local root and shared
// root. Runs the real executables with a clean environment: HOME in the world, the roots set,
// Things as the project source, no session bus unless a test gives one, and any variables the
// test adds.
class OVTestWorld {
 public:
  OVTestWorld();
  ~OVTestWorld();
  OVTestWorld(const OVTestWorld&) = delete;
  OVTestWorld& operator=(const OVTestWorld&) = delete;

  // Runs the built Orvanta executable with `args` (the program path is added).
  OVRunResult orvanta(const std::vector<std::string>& args) const;
  // Runs any program (argv[0] searched on PATH) in this world's environment.
  OVRunResult run(const std::vector<std::string>& argv) const;

  // The environment runs get; tests add or change entries. An entry whose value is nullopt is
  // removed from the environment.
  std::map<std::string, std::optional<std::string>> env;

  // The parsed event files of a folder, sorted by file name; unparseable files are skipped.
  std::vector<Json> eventsIn(const std::string& folder) const;
  std::vector<Json> sharedEvents() const { return eventsIn(eventsRoot); }
  // Every event of the shared folder and the outbox, sorted by timestamp then event id.
  std::vector<Json> allEvents() const;
  // The names in a folder, sorted; empty when it cannot be listed.
  std::vector<std::string> namesIn(const std::string& folder) const;

  void writeFile(const std::string& path, const std::string& bytes) const;
  std::string readFile(const std::string& path) const;
  void writeJSON(const std::string& path, const Json& value) const;

  std::string root;
  std::string home;
  std::string localRoot;
  std::string sharedRoot;
  std::string eventsRoot;
  std::string outboxRoot;
};

// Sets environment variables of the test process itself for the life of the object, for tests
// that call the store in-process; the previous values come back afterwards.
class OVScopedEnv {
 public:
  OVScopedEnv(const std::map<std::string, std::optional<std::string>>& values);
  ~OVScopedEnv();
  OVScopedEnv(const OVScopedEnv&) = delete;
  OVScopedEnv& operator=(const OVScopedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Path of the built Orvanta executable.
std::string OVOrvantaPath();
// The source tree, for fixtures and scripts.
std::string OVSourceRoot();
