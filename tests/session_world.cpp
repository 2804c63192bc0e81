/*
 * Sets up and inspects a disposable world for session commands, talking to the real executable
 * through files and environment variables. The setters write the scan fixture, scripts or `env`
 * entries, which reach the executable at its next start, so they have to be called before `ok` or
 * `orvanta`. The readers then look at what the run left under `root`. The members touch no state
 * inside the program under test.
 */
#include "tests/session_world.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

OVSessionWorld::OVSessionWorld() {
  // The base constructor has already filled `root` and `env`, so the paths can be built from them
  // here.
  fixturePath = root + "/snapshot-fixture.json";
  env["ORVANTA_NOW"] = kSessionNow;
  env["ORVANTA_SNAPSHOT_FIXTURE"] = fixturePath;
  env["ORVANTA_NO_OPEN"] = "";
  setProjects({});
}

Json OVSessionWorld::project(const std::string& id, const std::string& name) {
  return Json{{"id", id},
              {"name", name},
              {"creation_date", "2024-01-01T08:00:00Z"},
              {"modification_date", "2024-05-10T08:00:00Z"},
              {"children", Json::array({{{"status", "open"}}})}};
}

// Replaces the whole fixture, so projects from an earlier call are gone. An empty list still
// writes a valid document with an empty `projects` array.
void OVSessionWorld::setProjects(const std::vector<Json>& projects) const {
  writeJSON(fixturePath, Json{{"projects", projects}, {"scanned_at", kSessionNow}});
}

void OVSessionWorld::setProjectIDs(const std::vector<std::string>& ids) const {
  std::vector<Json> projects;
  for (const std::string& id : ids) projects.push_back(project(id, "Project " + id));
  setProjects(projects);
}

Json OVSessionWorld::ok(const std::vector<std::string>& args) const {
  OVRunResult run = orvanta(args);
  // EXPECT lets the test go on after a failure, so the returned value may be a discarded JSON
  // value if the output could not be parsed.
  EXPECT_EQ(run.status, 0) << (args.empty() ? "" : args[0]) << ": " << run.out << run.err;
  return run.json;
}

Json OVSessionWorld::session() const {
  // A missing or malformed file gives a discarded value instead of an exception.
  return Json::parse(readFile(sessionPath()), nullptr, false);
}

std::map<std::string, std::string> OVSessionWorld::storedFiles() const {
  std::map<std::string, std::string> files;
  for (const std::string& path : {sessionPath(), localRoot + "/snapshot.json"}) {
    // `readFile` returns empty text for a missing file too, so this check keeps "absent" distinct
    // from "empty" when two snapshots of the storage are compared.
    if (fs::exists(path)) files[path] = readFile(path);
  }
  for (const std::string& folder : {eventsRoot, outboxRoot}) {
    for (const std::string& name : namesIn(folder)) {
      files[folder + "/" + name] = readFile(folder + "/" + name);
    }
  }
  return files;
}

std::vector<Json> OVSessionWorld::eventsOfType(const std::string& type) const {
  std::vector<Json> found;
  for (Json& event : allEvents()) {
    if (event.value("event_type", "") == type) found.push_back(std::move(event));
  }
  return found;
}

void OVSessionWorld::reviewElsewhere(const std::string& projectID) const {
  // The counter is shared by all worlds in the process, so repeated calls never reuse an event id.
  // The timestamp is fixed at one hour before kSessionNow, so events from several calls sort by
  // id, that is, in call order.
  static int counter = 0;
  std::ostringstream id;
  // The width applies only to the counter: the first id ends in 000000000001.
  id << "00000000-0000-4000-8000-" << std::setw(12) << std::setfill('0') << ++counter;
  writeJSON(eventsRoot + "/" + id.str() + ".json", Json{{"schema_version", 1},
                                                        {"event_id", id.str()},
                                                        {"event_type", "reviewed"},
                                                        {"timestamp", "2024-05-15T08:00:00.000Z"},
                                                        {"device_id", "Other computer"},
                                                        {"project_id", projectID}});
}

void OVSessionWorld::recordThings() {
  const std::string recorder = root + "/things-recorder.sh";
  // The script appends its first argument as one line, which is the format `opened` splits on.
  writeFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + root + "/opened.txt'\n");
  ::chmod(recorder.c_str(), 0755);
  // `%u` hands the recorder a single URL. This folder and the one below lie under the
  // XDG_DATA_HOME and XDG_CONFIG_HOME of the base world, so the desktop's own handlers are left
  // alone.
  writeFile(home + "/.local/share/applications/orvanta-test-things.desktop",
            "[Desktop Entry]\nType=Application\nName=Things recorder\nExec=" + recorder +
                " %u\nMimeType=x-scheme-handler/things;\nNoDisplay=true\n");
  writeFile(home + "/.config/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/things=orvanta-test-things.desktop\n");
  // An empty optional makes `run` drop the variable from the child's environment, undoing the
  // constructor's setting.
  env["ORVANTA_NO_OPEN"] = std::nullopt;
}

std::vector<std::string> OVSessionWorld::opened(std::size_t count,
                                                std::chrono::milliseconds patience) const {
  // The steady clock keeps the deadline right even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::vector<std::string> urls;
  for (;;) {
    // Each pass reads the file from its beginning, so the lines of the previous pass have to go or
    // they would be counted twice.
    urls.clear();
    std::istringstream lines(readFile(root + "/opened.txt"));
    for (std::string line; std::getline(lines, line);) urls.push_back(line);
    // On a timeout the list may be shorter than `count`; the caller has to check its size.
    if (urls.size() >= count || std::chrono::steady_clock::now() >= deadline) return urls;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void OVSessionWorld::setVisibleScript(const std::string& answer, int status,
                                      const std::string& stderrText) {
  const std::string folder = root + "/resources";
  const std::string marker = root + "/visible-script-ran";
  // Dumping a string as JSON yields a quoted and escaped literal that can be pasted into the
  // script: {"id":"A"} becomes "{\"id\":\"A\"}".
  Json quoted = stderrText;
  Json printed = answer;
  // The marker is written first, so it appears even when the script then reports a failure.
  // Setting `exitCode` instead of calling `exit` lets pending output drain before the process
  // ends.
  writeFile(folder + "/current-things-project.js",
            "'use strict';\n"
            "require('fs').writeFileSync(" +
                Json(marker).dump() +
                ", 'ran');\n"
                "process.stdout.write(" +
                printed.dump() +
                ");\n"
                "process.stderr.write(" +
                quoted.dump() + ");\nprocess.exitCode = " + std::to_string(status) + ";\n");
  env["ORVANTA_RESOURCE_ROOT"] = folder;
  env["ORVANTA_VISIBLE_PROJECT_ID"] = std::nullopt;
}

// The marker is not removed between runs, so this stays true for the rest of the world's life.
bool OVSessionWorld::visibleScriptRan() const {
  return fs::exists(root + "/visible-script-ran");
}

std::string OVShowURL(const std::string& id) {
  return "things:///show?id=" + id;
}
