// The command spine end to end: the real executable in a throw-away world.
#include <gtest/gtest.h>

#include "tests/support/world.h"

namespace {

const char* kUsage =
    "Usage: Orvanta scan|due|start [--refresh]|current|mark-current [--no-verify]|skip|stop|undo|"
    "interval PROJECT_ID DAYS [REASON] [SOURCE]|category PROJECT_ID CATEGORY|exclude PROJECT_ID|"
    "include PROJECT_ID|daily-check|export|sync-probe [LABEL]|sync-status|open-current";

TEST(CommandLine, UnknownOrIncompleteCommandsPrintTheUsageFailure) {
  const std::vector<std::vector<std::string>> cases = {
      {""}, {"Scan"}, {"bogus"}, {"interval", "P1"}, {"category", "P1"}, {"exclude"}, {"include"},
  };
  for (const auto& args : cases) {
    OVTestWorld world;
    OVRunResult run = world.orvanta(args);
    SCOPED_TRACE(args.empty() ? "" : args[0]);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.json, (Json{{"ok", false}, {"error", kUsage}}));
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(run.out.find("\"error\""), run.out.find('"'));  // keys printed sorted
    EXPECT_TRUE(run.err.empty());
    EXPECT_TRUE(world.allEvents().empty());
    // The store was created before the word was examined.
    EXPECT_FALSE(world.namesIn(world.localRoot).empty());
  }
}

}  // namespace
