// Sync probes end to end: writing probes on one or two computers and listing them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "tests/support/expect_json.h"
#include "tests/support/world.h"

namespace {

// Runs the real executable's sync-probe and sync-status commands and compares the JSON they print
// with the event files left on disk. Each test builds its own throw-away world, so no events carry
// over between tests. A probe normally ends up in the shared events folder and waits in the outbox
// while that folder can't be reached; the listing covers both places. The tests go from healthy
// writing and ordering across two computers to a blocked shared folder, a blocked local root and a
// folder full of damaged entries. ORVANTA_NOW pins the clock where timestamps are compared.
const char* kProbeNow = "2024-05-01T09:30:00.000Z";

TEST(SyncProbe, LabelIsTrimmedAndBlankMeansNone) {
  struct Case {
    std::vector<std::string> args;
    Json label;  // printed and stored; null: no detail at all
  };
  // Trimming takes newlines and tabs as well as spaces but keeps inner spaces: " \n office desk
  // \t" becomes "office desk". Only the first argument counts, and "--refresh" is taken as a label
  // here, not as an option.
  const Case cases[] = {
      {{"sync-probe"}, nullptr},
      {{"sync-probe", ""}, nullptr},
      {{"sync-probe", "   "}, nullptr},
      {{"sync-probe", " \n\t"}, nullptr},
      {{"sync-probe", " \n office desk \t"}, "office desk"},
      {{"sync-probe", "first", "second"}, "first"},
      {{"sync-probe", "--refresh"}, "--refresh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A new world for each row keeps the count of shared events at exactly one.
    OVTestWorld world;
    world.env["ORVANTA_NOW"] = kProbeNow;
    OVRunResult run = world.orvanta(c.args);
    ASSERT_TRUE(OVPrintedOneObject(run));
    EXPECT_EQ(run.status, 0);
    std::vector<Json> events = world.sharedEvents();
    ASSERT_EQ(events.size(), 1u);
    const Json& event = events[0];
    // The ids differ from run to run, so they are taken from the stored event. Comparing whole
    // objects ties the printed response to the file and also fails on an unexpected extra key.
    EXPECT_EQ(run.json, (Json{{"ok", true},
                              {"event_id", event["event_id"]},
                              {"timestamp", kProbeNow},
                              {"device_id", event["device_id"]},
                              {"label", c.label}}));
    Json expected = {{"schema_version", 1},
                     {"event_id", event["event_id"]},
                     {"event_type", "sync_probe"},
                     {"timestamp", kProbeNow},
                     {"device_id", event["device_id"]}};
    // A blank label leaves the detail key out of the stored event altogether, while the printed
    // response still carries a null label.
    if (!c.label.is_null()) expected["detail"] = {{"label", c.label}};
    EXPECT_EQ(event, expected);
    EXPECT_TRUE(event["device_id"].is_string() && !event["device_id"].get<std::string>().empty());
    EXPECT_TRUE(world.namesIn(world.outboxRoot).empty());
  }
}

TEST(SyncProbe, EmptyLogListsNothing) {
  OVTestWorld world;
  // The surplus argument must not change the result.
  OVRunResult run = world.orvanta({"sync-status", "extra"});
  ASSERT_TRUE(OVPrintedOneObject(run));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.json, (Json{{"ok", true}, {"probe_count", 0}, {"probes", Json::array()}}));
  EXPECT_TRUE(run.json["probes"].is_array());
}

TEST(SyncProbe, StatusListsProbesOfEveryComputerInLogOrder) {
  // Two computers share one events folder, each with its own local root.
  OVTestWorld desk;
  OVTestWorld laptop;
  // Only the shared root is redirected. The laptop keeps its own local root, and its eventsRoot
  // field still names its own folder, so the files below are written through desk.
  laptop.env["ORVANTA_SHARED_ROOT"] = desk.sharedRoot;

  desk.env["ORVANTA_NOW"] = "2024-05-01T09:00:00.000Z";
  OVRunResult first = desk.orvanta({"sync-probe", "from desk"});
  // The laptop's probe is written second but stamped an hour before the desk's first one, so a
  // listing in order of writing would fail.
  laptop.env["ORVANTA_NOW"] = "2024-05-01T08:00:00.000Z";
  OVRunResult earlier = laptop.orvanta({"sync-probe"});
  desk.env["ORVANTA_NOW"] = "2024-05-01T10:00:00.000Z";
  OVRunResult last = desk.orvanta({"sync-probe", "again"});
  // Other events and a probe written by hand, without device and detail.
  desk.orvanta({"exclude", "P1"});
  desk.orvanta({"interval", "P1", "9"});
  desk.writeJSON(desk.eventsRoot + "/handmade.json", {{"event_id", "handmade"},
                                                      {"event_type", "sync_probe"},
                                                      {"timestamp", "2024-05-01T09:30:00.000Z"}});
  // A device id or label of the wrong type is listed like a missing one, as "" and null, and the
  // probe still counts.
  desk.writeJSON(desk.eventsRoot + "/odd.json", {{"event_id", "odd"},
                                                 {"event_type", "sync_probe"},
                                                 {"timestamp", "2024-05-01T09:45:00.000Z"},
                                                 {"device_id", 5},
                                                 {"detail", {{"label", 12}}}});

  auto entry = [](const OVRunResult& probe) {
    return Json{{"event_id", probe.json["event_id"]},
                {"timestamp", probe.json["timestamp"]},
                {"device_id", probe.json["device_id"]},
                {"label", probe.json["label"]}};
  };
  const Json expected = {
      {"ok", true},
      {"probe_count", 5},
      {"probes",
       {entry(earlier),
        entry(first),
        {{"event_id", "handmade"},
         {"timestamp", "2024-05-01T09:30:00.000Z"},
         {"device_id", ""},
         {"label", nullptr}},
        {{"event_id", "odd"},
         {"timestamp", "2024-05-01T09:45:00.000Z"},
         {"device_id", ""},
         {"label", nullptr}},
        entry(last)}},
  };
  // Both computers read the same events folder, so the listing must not depend on which one asks.
  for (const OVTestWorld* computer : {&desk, &laptop}) {
    OVRunResult status = computer->orvanta({"sync-status"});
    ASSERT_TRUE(OVPrintedOneObject(status));
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.json, expected);
  }
}

TEST(SyncProbe, ProbeWaitsInTheOutboxWhileTheEventsFolderIsUnreachable) {
  OVTestWorld world;
  // A plain file at this path keeps any folder from being created beneath it.
  world.writeFile(world.sharedRoot, "a file where the shared folder should be");
  OVRunResult probe = world.orvanta({"sync-probe", "offline"});
  ASSERT_TRUE(OVPrintedOneObject(probe));
  EXPECT_EQ(probe.status, 0);
  const std::string name = probe.json.value("event_id", "?") + ".json";
  EXPECT_EQ(world.namesIn(world.outboxRoot), std::vector<std::string>{name});

  OVRunResult status = world.orvanta({"sync-status"});
  ASSERT_TRUE(OVPrintedOneObject(status));
  EXPECT_EQ(status.json["probe_count"], 1);
  EXPECT_EQ(status.json["probes"][0]["event_id"], probe.json["event_id"]);
  EXPECT_EQ(status.json["probes"][0]["label"], "offline");
  // Listing reads the waiting probe but must leave it in the outbox while there is nowhere to
  // carry it.
  EXPECT_EQ(world.namesIn(world.outboxRoot), std::vector<std::string>{name});

  // Reachable again: the next command carries it over.
  std::filesystem::remove(world.sharedRoot);
  status = world.orvanta({"sync-status"});
  // Still one: the probe is not counted twice when it moves from the outbox to the shared folder.
  EXPECT_EQ(status.json["probe_count"], 1);
  EXPECT_TRUE(world.namesIn(world.outboxRoot).empty());
  EXPECT_EQ(world.namesIn(world.eventsRoot), std::vector<std::string>{name});
}

TEST(SyncProbe, UnwritableOutboxFailsTheProbe) {
  OVTestWorld world;
  world.writeFile(world.localRoot, "a file where the local root should be");
  OVRunResult run = world.orvanta({"sync-probe", "x"});
  ASSERT_TRUE(OVPrintedOneObject(run));
  EXPECT_EQ(run.status, 1);
  // Exactly two keys, ok and error, so no event id is printed for a probe that was not stored.
  EXPECT_EQ(run.json.size(), 2u);
  EXPECT_EQ(run.json["ok"], false);
  EXPECT_FALSE(run.json.value("error", "").empty());
  EXPECT_TRUE(world.sharedEvents().empty());

  // Listing still works and finds nothing.
  OVRunResult status = world.orvanta({"sync-status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.json["probe_count"], 0);
}

TEST(SyncProbe, DamagedLogNeitherBreaksNorSlowsTheListing) {
  OVTestWorld world;
  OVRunResult probe = world.orvanta({"sync-probe", "good"});
  ASSERT_EQ(probe.status, 0);
  const std::string events = world.eventsRoot;
  world.writeFile(events + "/garbage.json", "{\"event_id\":");
  // Half a million nested arrays are valid JSON, but a reader that recurses once per level could
  // run out of stack.
  world.writeFile(events + "/deep.json", "{\"event_id\":\"deep\",\"event_type\":\"sync_probe\"," +
                                             std::string("\"detail\":") + std::string(500000, '[') +
                                             std::string(500000, ']') + "}");
  // 3 << 20 is 3,145,728 characters, so this one label makes the file larger than 3 MiB.
  world.writeJSON(events + "/huge.json", {{"event_id", "huge"},
                                          {"event_type", "sync_probe"},
                                          {"detail", {{"label", std::string(3 << 20, 'x')}}}});
  ::mkfifo((events + "/fifo.json").c_str(), 0644);
  ::mkfifo((world.outboxRoot + "/pipe.json").c_str(), 0644);
  std::filesystem::create_directory(events + "/folder.json");
  world.writeJSON(world.root + "/outside.json",
                  {{"event_id", "outside"}, {"event_type", "sync_probe"}});
  std::filesystem::create_symlink(world.root + "/outside.json", events + "/link.json");
  // Both links lead to a readable probe event outside the folders; following either would raise
  // the count above one.
  std::filesystem::create_symlink(world.root + "/outside.json", world.outboxRoot + "/leak.json");

  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, hence the
  // time limit.
  const auto start = std::chrono::steady_clock::now();
  OVRunResult status = world.orvanta({"sync-status"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // no hang
  ASSERT_TRUE(OVPrintedOneObject(status));
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.json["probe_count"], 1);
  EXPECT_EQ(status.json["probes"][0]["label"], "good");
  // Nothing that is not an event file was carried into the shared folder.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(events + "/leak.json")));
  // symlink_status looks at the entry itself, so even a link with a missing target would be
  // noticed.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(events + "/pipe.json")));
}

}  // namespace
