// The daily check end to end: the real executable in throw-away worlds without a session bus
// (so no reminder can be shown; the notification itself is tested on a private bus).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/daily_fixture.h"

namespace {

using namespace daily_fixture;
namespace fs = std::filesystem;

// Follows the daily reminder claim through the executable: the first run that finds something
// claims the UTC day in the log, and a later run that day reports its own counts but adds no
// claim. Each test calls prepare(), whose two numbers come back as the due and advisory counts,
// then runs daily-check at a pinned time and reads the claims from the log. A run that finds
// nothing or fails writes no claim, so the day stays open. Several tests move ORVANTA_NOW between
// runs in one world, so their expected results depend on the order of the runs.
TEST(DailyCheck, NothingFoundLeavesTheDayOpen) {
  OVTestWorld world;
  prepare(world, 0, 0);
  OVRunResult run = world.orvanta({"daily-check"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.json, (Json{{"ok", true},
                            {"due_project_count", 0},
                            {"advisory_project_count", 0},
                            {"notified", false}}));
  EXPECT_TRUE(claims(world).empty());
  // The scan still ran: the recent project was discovered.
  EXPECT_TRUE(fs::exists(world.localRoot + "/snapshot.json"));
  // The baseline that prepare() puts in the log and the discovery of the recent project; neither
  // is a claim.
  EXPECT_EQ(world.allEvents().size(), 2u);
}

TEST(DailyCheck, FirstRunClaimsTheDayAndLaterRunsFindTheClaim) {
  OVTestWorld world;
  prepare(world, 2, 1);
  OVRunResult first = world.orvanta({"daily-check"});
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_EQ(first.json, claimedResult(2, 1));
  std::vector<Json> found = claims(world);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["detail"], (Json{{"day", kToday}, {"due_count", 2}, {"advisory_count", 1}}));
  EXPECT_FALSE(found[0].contains("project_id"));
  EXPECT_EQ(found[0]["timestamp"], kNow);
  // Copied on into the shared folder, where other computers see it.
  EXPECT_EQ(world.eventsIn(world.outboxRoot).size(), 0u);

  // Later the same day the picture has changed; the counts are this run's own.
  prepare(world, 1, 0);
  world.env["ORVANTA_NOW"] = "2024-05-01T21:00:00.000Z";
  OVRunResult second = world.orvanta({"daily-check"});
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(second.json, claimedElsewhereResult(1, 0));
  EXPECT_EQ(claims(world).size(), 1u);
}

// Events that some computer left in the log before today's first check, and whether they
// claim today.
TEST(DailyCheck, OnlyAReminderClaimForTodaysUTCDateCounts) {
  struct Case {
    const char* name;
    Json detail;
    const char* type;
    bool inOutbox;
    bool claimsToday;
  };
  // The day is taken only by a reminder_claimed event whose detail.day is a text equal to today's
  // date. Malformed claims are passed over without failing the run, which then writes its own
  // claim.
  const Case cases[] = {
      {"another computer's claim",
       {{"day", kToday}, {"due_count", 1}},
       "reminder_claimed",
       false,
       true},
      {"this computer's claim not yet copied", {{"day", kToday}}, "reminder_claimed", true, true},
      {"yesterday's claim",
       {{"day", "2024-04-30"}, {"due_count", 1}},
       "reminder_claimed",
       false,
       false},
      {"claim without detail", nullptr, "reminder_claimed", false, false},
      {"claim without day",
       {{"due_count", 1}, {"advisory_count", 0}},
       "reminder_claimed",
       false,
       false},
      {"day that is not a text", {{"day", 20240501}}, "reminder_claimed", false, false},
      {"day with a time", {{"day", "2024-05-01T00:00:00.000Z"}}, "reminder_claimed", false, false},
      {"today's day on another event type", {{"day", kToday}}, "sync_probe", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OVTestWorld world;
    prepare(world, 1, 1);
    // A claim still in the outbox must count as well, or this computer could claim the same day
    // twice before the copy is made.
    writeEvent(world, c.inOutbox ? world.outboxRoot : world.eventsRoot,
               eventRecord("00000000-0000-4000-8000-000000000002", c.type,
                           "2024-05-01T06:00:00.000Z", c.detail));
    OVRunResult run = world.orvanta({"daily-check"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.json, c.claimsToday ? claimedElsewhereResult(1, 1) : claimedResult(1, 1));
    int todaysClaims = 0;
    for (const Json& claim : claims(world)) {
      // The planted event has a fixed id, which tells it apart from a claim that this run wrote.
      if (claim["event_id"] != "00000000-0000-4000-8000-000000000002") {
        EXPECT_EQ(claim["detail"]["day"], kToday);
        ++todaysClaims;
      }
    }
    EXPECT_EQ(todaysClaims, c.claimsToday ? 0 : 1);
  }
}

// 23:30 UTC on 1 May is 13:30 on 2 May in Kiritimati and 16:30 on 1 May in Los Angeles. An hour
// later the local date is unchanged in both, so a claim by local date would make the second run
// find the day already taken.
TEST(DailyCheck, TheClaimDayIsTheUTCDateWhateverTheLocalZone) {
  for (const char* zone : {"Pacific/Kiritimati", "America/Los_Angeles", "UTC"}) {
    SCOPED_TRACE(zone);
    OVTestWorld world;
    prepare(world, 1, 0);
    world.env["TZ"] = zone;
    world.env["ORVANTA_NOW"] = "2024-05-01T23:30:00.000Z";
    EXPECT_EQ(world.orvanta({"daily-check"}).json, claimedResult(1, 0));
    // An hour later it is the next UTC day, which yesterday's claim does not block.
    world.env["ORVANTA_NOW"] = "2024-05-02T00:30:00.000Z";
    EXPECT_EQ(world.orvanta({"daily-check"}).json, claimedResult(1, 0));
    world.env["ORVANTA_NOW"] = "2024-05-02T23:59:59.999Z";
    // The last millisecond of 2 May still belongs to the day claimed at 00:30.
    EXPECT_EQ(world.orvanta({"daily-check"}).json, claimedElsewhereResult(1, 0));
    std::vector<Json> found = claims(world);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]["detail"]["day"], "2024-05-01");
    EXPECT_EQ(found[1]["detail"]["day"], "2024-05-02");
  }
}

TEST(DailyCheck, AFailedScanIsReportedAndNothingIsWritten) {
  OVTestWorld scriptless;
  prepare(scriptless, 1, 0);
  // Without a fixture the scan needs its script, and the empty resource folder set below has none.
  scriptless.env["ORVANTA_SNAPSHOT_FIXTURE"] = std::nullopt;
  fs::create_directories(scriptless.root + "/no-scripts");
  scriptless.env["ORVANTA_RESOURCE_ROOT"] = scriptless.root + "/no-scripts";

  OVTestWorld missingFixture;
  prepare(missingFixture, 1, 0);
  missingFixture.env["ORVANTA_SNAPSHOT_FIXTURE"] = missingFixture.root + "/missing.json";

  for (OVTestWorld* world : {&scriptless, &missingFixture}) {
    OVRunResult run = world->orvanta({"daily-check"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.json["ok"], false) << run.out;
    EXPECT_TRUE(run.json["error"].is_string() && !run.json["error"].get<std::string>().empty())
        << run.out;
    EXPECT_EQ(world->allEvents().size(), 1u);  // only the baseline the fixture put there
    EXPECT_FALSE(fs::exists(world->localRoot + "/snapshot.json"));
  }
  // The message must name the script, so that the user can tell what the scan was missing.
  EXPECT_NE(scriptless.orvanta({"daily-check"}).json.value("error", "").find("scan-things"),
            std::string::npos);
}

TEST(DailyCheck, AClaimThatCannotBeWrittenFailsAndLeavesTheDayOpen) {
  OVTestWorld world;
  prepare(world, 1, 0);
  // Yesterday's run discovers the projects, so that today's scan has nothing to append.
  world.env["ORVANTA_NOW"] = "2024-04-30T09:00:00.000Z";
  // This claims 30 April only. Without it, today's scan would have discoveries to append, and the
  // broken outbox could stop the run there, before it reached the claim that this test is about.
  ASSERT_EQ(world.orvanta({"daily-check"}).json, claimedResult(1, 0));

  world.env["ORVANTA_NOW"] = kNow;
  fs::remove_all(world.outboxRoot);
  // A missing folder could simply be created again. A plain file in its place makes writes below
  // that path fail, even for root, whom folder permissions would not stop.
  world.writeFile(world.outboxRoot, "not a folder");
  OVRunResult failed = world.orvanta({"daily-check"});
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_EQ(failed.json["ok"], false) << failed.out;
  // The one claim is yesterday's; the failed run added none.
  EXPECT_EQ(claims(world).size(), 1u);

  fs::remove(world.outboxRoot);
  // With the file gone the outbox can be made anew, and the same day is claimed as if the failed
  // run had not happened.
  EXPECT_EQ(world.orvanta({"daily-check"}).json, claimedResult(1, 0));
  EXPECT_EQ(claims(world).size(), 2u);
}

}  // namespace
