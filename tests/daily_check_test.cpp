// The daily check end to end: the real executable in throw-away worlds without a session bus.
// No reminder can be shown there, so most runs keep it back with ORVANTA_NO_NOTIFICATION, which
// claims the day all the same; the reminder itself is tested on private buses.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/daily_fixture.h"

namespace {

using namespace daily_fixture;
namespace fs = std::filesystem;

// A world whose checks claim without a bus to show the reminder on.
void prepareQuiet(OVTestWorld& world, int due, int advisories) {
  prepare(world, due, advisories);
  world.env["ORVANTA_NO_NOTIFICATION"] = "";
}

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
  prepareQuiet(world, 2, 1);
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
  prepareQuiet(world, 1, 0);
  world.env["ORVANTA_NOW"] = "2024-05-01T21:00:00.000Z";
  OVRunResult second = world.orvanta({"daily-check"});
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(second.json, claimedElsewhereResult(1, 0));
  EXPECT_EQ(claims(world).size(), 1u);
}

// Events that some computer left in the log before today's first check (in UTC, so that the
// local day is the UTC one), and whether they claim today.
TEST(DailyCheck, OnlyAReminderClaimForTodaysUTCDateCounts) {
  struct Case {
    const char* name;
    Json detail;
    const char* type;
    const char* madeAt;
    bool inOutbox;
    bool claimsToday;
  };
  const char* earlyToday = "2024-05-01T06:00:00.000Z";
  const char* yesterday = "2024-04-30T06:00:00.000Z";
  const Case cases[] = {
      {"another computer's claim",
       {{"day", kToday}, {"due_count", 1}},
       "reminder_claimed",
       earlyToday,
       false,
       true},
      {"this computer's claim not yet copied",
       {{"day", kToday}},
       "reminder_claimed",
       earlyToday,
       true,
       true},
      {"yesterday's claim",
       {{"day", "2024-04-30"}, {"due_count", 1}},
       "reminder_claimed",
       yesterday,
       false,
       false},
      // Made today: the instant counts whatever day it names.
      {"a claim of another day made today",
       {{"day", "2024-04-30"}, {"due_count", 1}},
       "reminder_claimed",
       earlyToday,
       false,
       true},
      {"claim without detail", nullptr, "reminder_claimed", earlyToday, false, false},
      {"claim without day",
       {{"due_count", 1}, {"advisory_count", 0}},
       "reminder_claimed",
       earlyToday,
       false,
       false},
      {"day that is not a text", {{"day", 20240501}}, "reminder_claimed", earlyToday, false, false},
      {"day with a time",
       {{"day", "2024-05-01T00:00:00.000Z"}},
       "reminder_claimed",
       yesterday,
       false,
       false},
      {"today's day on another event type",
       {{"day", kToday}},
       "sync_probe",
       earlyToday,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OVTestWorld world;
    prepareQuiet(world, 1, 1);
    world.env["TZ"] = "UTC";
    writeEvent(world, c.inOutbox ? world.outboxRoot : world.eventsRoot,
               eventRecord("00000000-0000-4000-8000-000000000002", c.type, c.madeAt, c.detail));
    OVRunResult run = world.orvanta({"daily-check"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.json, c.claimsToday ? claimedElsewhereResult(1, 1) : claimedResult(1, 1));
    int todaysClaims = 0;
    for (const Json& claim : claims(world)) {
      if (claim["event_id"] != "00000000-0000-4000-8000-000000000002") {
        EXPECT_EQ(claim["detail"]["day"], kToday);
        ++todaysClaims;
      }
    }
    EXPECT_EQ(todaysClaims, c.claimsToday ? 0 : 1);
  }
}

// The claim's stored day is the UTC date, whatever the zone.
TEST(DailyCheck, TheClaimDayIsTheUTCDate) {
  for (const char* zone : {"Pacific/Kiritimati", "America/Los_Angeles", "UTC"}) {
    SCOPED_TRACE(zone);
    OVTestWorld world;
    prepareQuiet(world, 1, 0);
    world.env["TZ"] = zone;
    world.env["ORVANTA_NOW"] = "2024-05-01T23:30:00.000Z";
    EXPECT_EQ(world.orvanta({"daily-check"}).json, claimedResult(1, 0));
    std::vector<Json> found = claims(world);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["detail"]["day"], "2024-05-01");
  }
}

// At most one reminder per local day: a claim counts when it was made on today's UTC date (as
// stored) or at an instant that falls on today in this computer's zone. Each case: the zone of
// the computer that claimed and when, then the zone of the one that checks (the same computer or
// another that shares the folder) and when, and whether that check finds the day claimed.
TEST(DailyCheck, AtMostOneReminderPerLocalDay) {
  struct Case {
    const char* name;
    const char* claimZone;
    const char* claimedAt;
    const char* checkZone;
    const char* checkedAt;
    bool claimed;
  };
  const Case cases[] = {
      // Friday 10:00 and 19:00 in Los Angeles: the UTC date changed at 17:00 local.
      {"Los Angeles, same Friday", "America/Los_Angeles", "2024-05-03T17:00:00.000Z",
       "America/Los_Angeles", "2024-05-04T02:00:00.000Z", true},
      {"Los Angeles, Saturday morning", "America/Los_Angeles", "2024-05-03T17:00:00.000Z",
       "America/Los_Angeles", "2024-05-04T17:00:00.000Z", false},
      // Friday 08:00 and 09:00 in Tokyo: the UTC date changed at 09:00 local.
      {"Tokyo, same morning", "Asia/Tokyo", "2024-05-02T23:00:00.000Z", "Asia/Tokyo",
       "2024-05-03T00:00:00.000Z", true},
      {"Tokyo, next morning", "Asia/Tokyo", "2024-05-02T23:00:00.000Z", "Asia/Tokyo",
       "2024-05-03T23:00:00.000Z", false},
      // Tokyo's Friday 08:00 is Thursday 16:00 in Los Angeles, whose computer checks at 17:00.
      {"Tokyo's claim, Los Angeles' check the same local day", "Asia/Tokyo",
       "2024-05-02T23:00:00.000Z", "America/Los_Angeles", "2024-05-03T00:00:00.000Z", true},
      // Los Angeles' Thursday 16:00 is Friday 08:00 in Tokyo; Tokyo's check at Saturday 07:00
      // is on another local day and another UTC date.
      {"Los Angeles' claim, Tokyo's check the next local day", "America/Los_Angeles",
       "2024-05-02T23:00:00.000Z", "Asia/Tokyo", "2024-05-03T22:00:00.000Z", false},
      {"the stored UTC day still counts", "America/Los_Angeles", "2024-05-03T06:00:00.000Z",
       "America/Los_Angeles", "2024-05-03T16:00:00.000Z", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OVTestWorld first;
    OVTestWorld second;
    second.env["ORVANTA_SHARED_ROOT"] = first.sharedRoot;
    second.sharedRoot = first.sharedRoot;
    second.eventsRoot = first.eventsRoot;
    const bool sameComputer = std::string(c.claimZone) == c.checkZone;
    OVTestWorld& checker = sameComputer ? first : second;
    prepareQuiet(first, 1, 0);
    prepareQuiet(second, 1, 0);
    first.env["TZ"] = c.claimZone;
    first.env["ORVANTA_NOW"] = c.claimedAt;
    ASSERT_EQ(first.orvanta({"daily-check"}).json, claimedResult(1, 0));
    checker.env["TZ"] = c.checkZone;
    checker.env["ORVANTA_NOW"] = c.checkedAt;
    EXPECT_EQ(checker.orvanta({"daily-check"}).json,
              c.claimed ? claimedElsewhereResult(1, 0) : claimedResult(1, 0));
    EXPECT_EQ(claims(first).size(), c.claimed ? 1u : 2u);
  }
}

TEST(DailyCheck, AFailedScanIsReportedAndNothingIsWritten) {
  OVTestWorld scriptless;
  prepareQuiet(scriptless, 1, 0);
  scriptless.env["ORVANTA_SNAPSHOT_FIXTURE"] = std::nullopt;
  fs::create_directories(scriptless.root + "/no-scripts");
  scriptless.env["ORVANTA_RESOURCE_ROOT"] = scriptless.root + "/no-scripts";

  OVTestWorld missingFixture;
  prepareQuiet(missingFixture, 1, 0);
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
  EXPECT_NE(scriptless.orvanta({"daily-check"}).json.value("error", "").find("scan-things"),
            std::string::npos);
}

TEST(DailyCheck, AClaimThatCannotBeWrittenFailsAndLeavesTheDayOpen) {
  OVTestWorld world;
  prepareQuiet(world, 1, 0);
  // Yesterday's run discovers the projects, so that today's scan has nothing to append.
  world.env["ORVANTA_NOW"] = "2024-04-30T09:00:00.000Z";
  ASSERT_EQ(world.orvanta({"daily-check"}).json, claimedResult(1, 0));

  world.env["ORVANTA_NOW"] = kNow;
  fs::remove_all(world.outboxRoot);
  world.writeFile(world.outboxRoot, "not a folder");
  OVRunResult failed = world.orvanta({"daily-check"});
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_EQ(failed.json["ok"], false) << failed.out;
  EXPECT_EQ(claims(world).size(), 1u);

  fs::remove(world.outboxRoot);
  EXPECT_EQ(world.orvanta({"daily-check"}).json, claimedResult(1, 0));
  EXPECT_EQ(claims(world).size(), 2u);
}

// No session bus: nobody could see a reminder, so the day stays open and nothing is claimed;
// the variable that keeps the reminder back claims as before.
TEST(DailyCheck, NoSessionBusClaimsNothing) {
  OVTestWorld world;
  prepare(world, 1, 0);
  const Json unseen = {
      {"ok", true}, {"due_project_count", 1}, {"advisory_project_count", 0}, {"notified", false}};
  for (const char* address : {"disabled:", "unix:path=/nonexistent/orvanta-test-bus"}) {
    SCOPED_TRACE(address);
    world.env["DBUS_SESSION_BUS_ADDRESS"] = address;
    OVRunResult run = world.orvanta({"daily-check"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.json, unseen);
    EXPECT_TRUE(run.err.empty()) << run.err;
    EXPECT_TRUE(claims(world).empty());
  }
  world.env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
  world.env["XDG_RUNTIME_DIR"] = world.root + "/no-runtime";
  EXPECT_EQ(world.orvanta({"daily-check"}).json, unseen);
  world.env["ORVANTA_NO_NOTIFICATION"] = "";
  EXPECT_EQ(world.orvanta({"daily-check"}).json, claimedResult(1, 0));
  EXPECT_EQ(claims(world).size(), 1u);
}

}  // namespace
