/*
 * Gives each test a temporary folder tree and runs executables against it as child processes with
 * a controlled environment. The constructor lays down paths and default variables in `env`; a test
 * may change these before `run` merges them over the inherited environment and starts the child.
 * The remaining helpers read and write the files through which test and child exchange data.
 * `OVScopedEnv` is separate: it changes the environment of the test process itself and restores it
 * at the end of its scope.
 */
#include "tests/support/world.h"

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

std::string OVOrvantaPath() {
  return ORVANTA_TEST_BINARY;
}
std::string OVSourceRoot() {
  return ORVANTA_TEST_SOURCE_ROOT;
}

OVTestWorld::OVTestWorld() {
  // `mkdtemp` replaces the six X characters in place, so it needs a writable string, which
  // afterwards holds the real path.
  std::string pattern = (fs::temp_directory_path() / "orvanta-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root = pattern;
  home = root + "/home";
  localRoot = root + "/local";
  sharedRoot = root + "/shared";
  eventsRoot = sharedRoot + "/events";
  outboxRoot = localRoot + "/outbox";
  // Only the home folder is created. The local and shared roots stay absent until something writes
  // there, which lets a test put a regular file in their place.
  fs::create_directories(home);
  env["HOME"] = home;
  env["ORVANTA_LOCAL_ROOT"] = localRoot;
  env["ORVANTA_SHARED_ROOT"] = sharedRoot;
  // No test reaches a real session bus or a real desktop unless it starts its own.
  env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
  env["XDG_DATA_HOME"] = home + "/.local/share";
  env["XDG_CONFIG_HOME"] = home + "/.config";
  // Removes what the developer's shell may have exported, so it cannot change a result.
  // ORVANTA_SOURCE is cleared here as well, so its default has to be set after this loop.
  for (const char* name :
       {"ORVANTA_NOW", "ORVANTA_RESOURCE_ROOT", "ORVANTA_SNAPSHOT_FIXTURE",
        "ORVANTA_VISIBLE_PROJECT_ID", "ORVANTA_NO_OPEN", "ORVANTA_NO_NOTIFICATION",
        "ORVANTA_SOURCE", "TASKRC", "TASKDATA", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
    env[name] = std::nullopt;
  }
  // The described Things world, whatever this platform's own default source is; a test of
  // another source, or of the default, sets or removes it.
  env["ORVANTA_SOURCE"] = "things";
}

OVTestWorld::~OVTestWorld() {
  std::error_code ignored;
  // A test may have taken away permissions. The owner's rights are restored from the top down,
  // since a folder must be accessible before its entries can be listed and deleted.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto& entry : fs::recursive_directory_iterator(root, ignored)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(root, ignored);
}

OVRunResult OVTestWorld::orvanta(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{OVOrvantaPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

OVRunResult OVTestWorld::run(const std::vector<std::string>& argv) const {
  std::map<std::string, std::string> merged;
  // Starts from the inherited environment. Splitting at the first equals sign keeps any later ones
  // in the value: A=b=c gives the name A and the value b=c.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    auto equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // The world's entries win over inherited ones; an empty optional removes the name altogether.
  for (const auto& [name, value] : env) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> envText;
  for (const auto& [name, value] : merged) envText.push_back(name + "=" + value);
  // Pointers are collected only after all strings are in place, because a growing vector would
  // move the strings and leave earlier pointers dangling. Both arrays end with a null pointer, as
  // spawning requires.
  std::vector<char*> envp;
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvCopy = argv;
  std::vector<char*> argvp;
  for (auto& text : argvCopy) argvp.push_back(text.data());
  argvp.push_back(nullptr);

  gchar* out = nullptr;
  gchar* err = nullptr;
  gint waitStatus = 0;
  GError* failure = nullptr;
  OVRunResult result;
  // The child starts in the world's root, and a program name without a slash is looked up in the
  // PATH of the merged environment. The call returns only after the child has ended.
  if (!g_spawn_sync(root.c_str(), argvp.data(), envp.data(), G_SPAWN_SEARCH_PATH_FROM_ENVP, nullptr,
                    nullptr, &out, &err, &waitStatus, &failure)) {
    result.err = failure != nullptr ? failure->message : "spawn failed";
    g_clear_error(&failure);
    return result;
  }
  result.out = out != nullptr ? out : "";
  result.err = err != nullptr ? err : "";
  g_free(out);
  g_free(err);
  // A child killed by a signal is reported as shells do it: signal 9 gives 137.
  result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
  // Output that is not JSON gives a discarded value, not an exception, so plain-text commands can
  // be run too.
  result.json = Json::parse(result.out, nullptr, false);
  return result;
}

std::vector<std::string> OVTestWorld::namesIn(const std::string& folder) const {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a missing folder simply yields no names. Directory order is unspecified,
  // hence the sort below.
  for (auto& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<Json> OVTestWorld::eventsIn(const std::string& folder) const {
  std::vector<Json> events;
  for (const std::string& name : namesIn(folder)) {
    // The length check comes first because the subtraction would wrap around for names shorter
    // than five characters.
    if (name.size() < 5 || name.substr(name.size() - 5) != ".json") continue;
    Json value = Json::parse(readFile(folder + "/" + name), nullptr, false);
    // Files that do not parse are left out, so a damaged event shows up as a lower count.
    if (!value.is_discarded()) events.push_back(std::move(value));
  }
  return events;
}

std::vector<Json> OVTestWorld::allEvents() const {
  std::vector<Json> events = eventsIn(eventsRoot);
  for (Json& event : eventsIn(outboxRoot)) events.push_back(std::move(event));
  // Timestamps are compared as text, which matches time order as long as they share one format and
  // zone. Equal timestamps fall back to the event id, so the order does not depend on the folder
  // an event came from.
  std::sort(events.begin(), events.end(), [](const Json& a, const Json& b) {
    auto key = [](const Json& e) {
      return std::make_pair(e.value("timestamp", std::string()),
                            e.value("event_id", std::string()));
    };
    return key(a) < key(b);
  });
  return events;
}

void OVTestWorld::writeFile(const std::string& path, const std::string& bytes) const {
  // Creates missing parent folders, so callers can write to a nested path straight away.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A missing file reads as empty text; `opened` relies on this while the recorder has not written
// yet.
std::string OVTestWorld::readFile(const std::string& path) const {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void OVTestWorld::writeJSON(const std::string& path, const Json& value) const {
  writeFile(path, value.dump(2));
}

OVScopedEnv::OVScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
  for (const auto& [name, value] : values) {
    const char* previous = std::getenv(name.c_str());
    // The old value is copied before the change, since `setenv` may invalidate the pointer from
    // `getenv`. An empty optional remembers that the variable was not set.
    saved_[name] = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

// Variables that did not exist before are removed again, not left behind as empty ones.
OVScopedEnv::~OVScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}
