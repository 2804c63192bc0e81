// The Things bridge end to end: a real desktop handler for the things scheme, the URL opener
// programs, and an installed copy of Orvanta's scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/world.h"
#include "things/visible_project.h"

namespace fs = std::filesystem;

namespace {

std::string probePath() {
  return ORVANTA_THINGS_PROBE;
}

// Registers a recorder as this world's handler of things: URLs (a desktop entry in its
// XDG_DATA_HOME and the default in its XDG_CONFIG_HOME); it appends every URL it gets to
// `record`.
void registerRecorder(const OVTestWorld& world, const std::string& record) {
  const std::string recorder = world.root + "/recorder.sh";
  world.writeFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record + "'\n");
  fs::permissions(recorder, fs::perms::owner_all);
  world.writeFile(*world.env.at("XDG_DATA_HOME") + "/applications/orvanta-recorder.desktop",
                  "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder +
                      " %u\nMimeType=x-scheme-handler/things;\nNoDisplay=true\n");
  world.writeFile(*world.env.at("XDG_CONFIG_HOME") + "/mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/things=orvanta-recorder.desktop\n");
}

// Opening returns once the handler is launched; the handler itself runs on its own time (on a
// busy machine, many seconds: the wait ends as soon as the lines are there).
std::string waitForLines(const OVTestWorld& world, const std::string& path, std::size_t lines) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    text = world.readFile(path);
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text;
}

const Json kOpened = {{"value", true}, {"error", nullptr}};
const Json kRefused = {{"value", false},
                       {"error",
                        {{"domain", "com.pelmark.Orvanta"},
                         {"code", 20},
                         {"message", "Could not open the review project in Things."}}}};

TEST(OpenProject, RegisteredHandlerReceivesTheExactShowURL) {
  OVTestWorld world;
  const std::string record = world.root + "/opened.txt";
  registerRecorder(world, record);
  const std::vector<std::string> ids = {"ABC-123", "a b&x=1+y;z", "#top 100%", "été", "-x"};
  std::string expected;
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    OVRunResult run = world.run({probePath(), "open", id});
    EXPECT_EQ(run.json, kOpened) << run.out << run.err;
    expected += OVThingsShowURL(id) + "\n";
    // One open at a time, so the record keeps the order.
    waitForLines(world, record, static_cast<std::size_t>(&id - ids.data()) + 1);
  }
  const std::string got = waitForLines(world, record, ids.size());
  EXPECT_EQ(got, expected);
  EXPECT_NE(got.find("things:///show?id=a%20b%26x%3D1%2By%3Bz\n"), std::string::npos);
  EXPECT_NE(got.find("things:///show?id=-x\n"), std::string::npos);
}

TEST(OpenProject, NoHandlerForTheSchemeIsRefused) {
  OVTestWorld world;
  OVRunResult run = world.run({probePath(), "open", "P1"});
  EXPECT_EQ(run.json, kRefused) << run.out << run.err;
  // The opener's own complaint goes nowhere: a command prints only its JSON.
  EXPECT_EQ(run.err, "");
}

TEST(OpenProject, NoOpenSucceedsWithoutAskingTheDesktop) {
  OVTestWorld world;  // no handler registered: asking would be refused
  world.env["ORVANTA_NO_OPEN"] = "";
  EXPECT_EQ(world.run({probePath(), "open", "P1"}).json, kOpened);
}

// Where GLib's gio is missing, xdg-open is asked instead, with the URL as its one argument.
TEST(OpenProject, FallsBackToXdgOpen) {
  OVTestWorld world;
  const std::string bin = world.root + "/bin";
  const std::string record = world.root + "/xdg-open.txt";
  world.writeFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> '" + record +
                                         "'\nprintf '\\n' >> '" + record +
                                         "'\nexit \"$XDG_EXIT\"\n");
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  world.env["PATH"] = bin;
  world.env["XDG_EXIT"] = "0";
  EXPECT_EQ(world.run({probePath(), "open", "-a b"}).json, kOpened);
  world.env["XDG_EXIT"] = "4";
  EXPECT_EQ(world.run({probePath(), "open", "P2"}).json, kRefused);
  EXPECT_EQ(world.readFile(record),
            "1|things:///show?id=-a%20b|\n"
            "1|things:///show?id=P2|\n");
}

// An installation finds its scripts in its own data folder, wherever the prefix is moved.
TEST(InstalledScripts, ShipInTheDataFolderAndAreFoundFromTheExecutable) {
  OVTestWorld world;
  const std::string prefix = world.root + "/prefix";
  OVRunResult install =
      world.run({ORVANTA_CMAKE_COMMAND, "--install", ORVANTA_BUILD_ROOT, "--prefix", prefix});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const std::string data = prefix + "/share/orvanta";
  EXPECT_EQ(world.namesIn(data),
            (std::vector<std::string>{"current-things-project.js", "scan-things.js"}));

  // A moved prefix: the probe stands in for the installed executable beside Orvanta.
  const std::string moved = world.root + "/moved";
  fs::rename(prefix, moved);
  const std::string probe = moved + "/bin/orvanta_things_probe";
  fs::copy_file(probePath(), probe);
  world.writeFile(moved + "/share/orvanta/only-installed.js",
                  "process.stdout.write('{\"from\": \"installed\"}');");
  EXPECT_EQ(world.run({probe, "run", "only-installed"}).json,
            (Json{{"value", {{"from", "installed"}}}, {"error", nullptr}}));
  world.env["ORVANTA_RESOURCE_ROOT"] = "";  // empty counts as unset
  EXPECT_EQ(world.run({probe, "run", "scan-things"}).json,
            (Json{{"value", nullptr},
                  {"error",
                   {{"domain", "com.pelmark.Orvanta"},
                    {"code", 11},
                    {"message", "Things automation is not available on this computer."}}}}));
  EXPECT_EQ(world.run({probe, "run", "no-such-script"}).json,
            (Json{{"value", nullptr},
                  {"error",
                   {{"domain", "com.pelmark.Orvanta"},
                    {"code", 10},
                    {"message", "Missing no-such-script.js resource."}}}}));
}

}  // namespace
