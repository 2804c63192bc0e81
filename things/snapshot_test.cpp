/*
 * Checks where OVReviewStore gets its snapshots: a scan reads the fixture file if one is named and
 * otherwise runs the scan script, while a load reads snapshot.json under the local root. The
 * fixture class points the environment at a temporary world and installs a scan script that leaves
 * a marker file. Tests look for that marker to tell which source was used.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "store/store.h"
#include "tests/support/world.h"

namespace {

using OVEnv = std::map<std::string, std::optional<std::string>>;

const OVStoreError kSnapshotUntouched{"sentinel", 99, "untouched"};

class Snapshot : public ::testing::Test {
 protected:
  // The body runs after the members below are initialised, so the paths are ready. Dumping the
  // marker path as JSON gives a quoted and escaped string that JavaScript can read as a literal.
  Snapshot() {
    // A scan script that leaves a mark, so a test can tell whether it ran.
    world.writeFile(scripts + "/scan-things.js",
                    "require('fs').writeFileSync(" + Json(marker).dump() +
                        ", 'ran');\n"
                        "process.stdout.write('{\"from\": \"script\"}');\n");
  }
  bool scriptRan() const { return std::filesystem::exists(marker); }

  OVTestWorld world;
  std::string scripts = world.root + "/scripts";
  std::string marker = world.root + "/scan-ran";
  std::string fixture = world.root + "/fixture.json";
  // The fixture variable is set for every test here, but the file exists only once a test writes
  // it.
  OVScopedEnv env{{{"ORVANTA_LOCAL_ROOT", world.localRoot},
                   {"ORVANTA_SHARED_ROOT", world.sharedRoot},
                   {"ORVANTA_RESOURCE_ROOT", scripts},
                   {"ORVANTA_SNAPSHOT_FIXTURE", fixture}}};
};

TEST_F(Snapshot, FixtureStandsInForTheScanScript) {
  // The "extra" key shows that fields are handed back as they were stored, not filtered.
  const Json snapshot = {{"projects", {{{"id", "P1"}, {"name", "Taxes"}, {"extra", {1, 2}}}}},
                         {"scanned_at", "2024-05-01T09:00:00Z"}};
  world.writeJSON(fixture, snapshot);
  OVReviewStore store;
  OVStoreError error;
  EXPECT_EQ(store.scanSource(&error), snapshot);
  EXPECT_FALSE(scriptRan());
}

TEST_F(Snapshot, EmptyFixtureVariableRunsTheScanScript) {
  OVScopedEnv noFixture(OVEnv{{"ORVANTA_SNAPSHOT_FIXTURE", ""}});
  OVReviewStore store;
  OVStoreError error;
  EXPECT_EQ(store.scanSource(&error), (Json{{"from", "script"}})) << error.message;
  EXPECT_TRUE(scriptRan());
}

// The fixture and snapshot.json are read the same way: the file's error, the parser's error,
// or nothing without an error when the value is not an object.
TEST_F(Snapshot, UnusableFilesGiveTheirErrorsOrNothing) {
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // nullopt: no file
    std::string domain;                // the sentinel's: error untouched
    int code;
  };
  // An empty file is a parser error, while a list or null parses and leaves the sentinel in place,
  // so those rows expect the sentinel's own domain and code.
  const Case cases[] = {
      {"missing", std::nullopt, "posix", ENOENT},
      {"broken", "{\"projects\": [", "json", 3840},
      {"empty", "", "json", 3840},
      {"list", "[{\"id\": \"P1\"}]", kSnapshotUntouched.domain, kSnapshotUntouched.code},
      {"null", "null", kSnapshotUntouched.domain, kSnapshotUntouched.code},
  };
  const std::string stored = world.localRoot + "/snapshot.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are cleared first so that no case sees bytes left by the one before; removing a
    // file that is not there is no error.
    std::filesystem::remove(fixture);
    std::filesystem::remove(stored);
    if (c.bytes) {
      world.writeFile(fixture, *c.bytes);
      world.writeFile(stored, *c.bytes);
    }
    OVReviewStore store;
    OVStoreError scanError = kSnapshotUntouched;
    EXPECT_FALSE(store.scanSource(&scanError));
    EXPECT_EQ(scanError.domain, c.domain);
    EXPECT_EQ(scanError.code, c.code);
    OVStoreError loadError = kSnapshotUntouched;
    EXPECT_FALSE(store.loadSnapshot(&loadError));
    EXPECT_EQ(loadError.domain, c.domain);
    EXPECT_EQ(loadError.code, c.code);
  }
  // Even a missing or broken fixture does not fall back to the script.
  EXPECT_FALSE(scriptRan());
}

TEST_F(Snapshot, LoadReadsTheStoredSnapshotAfresh) {
  OVReviewStore store;
  world.writeJSON(world.localRoot + "/snapshot.json", {{"projects", Json::array()}});
  OVStoreError error;
  EXPECT_EQ(store.loadSnapshot(&error), (Json{{"projects", Json::array()}}));
  // The same store loads twice, so a cached first result would fail here. The second file has no
  // "projects" key, which also rules out merging.
  world.writeJSON(world.localRoot + "/snapshot.json", {{"scanned_at", "later"}});
  EXPECT_EQ(store.loadSnapshot(&error), (Json{{"scanned_at", "later"}}));
}

}  // namespace
