// The log follower against the real inotify: what counts as a change, and folders that go
// away and come back in the ways a sync tool or a user makes them.
#include "platform/log_follower.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Waits (bounded) until the follower reports a settled change.
bool followerSettles(OVLogFollower& follower,
                     std::chrono::seconds patience = std::chrono::seconds(10)) {
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < giveUp) {
    pollfd fd{follower.descriptor(), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        giveUp - std::chrono::steady_clock::now());
    ::poll(&fd, 1, std::max<int>(0, std::min<int>(follower.waitMs(), left.count())));
    if (follower.check()) return true;
  }
  return false;
}

// Waits (bounded) until a change is pending: read, but not settled yet.
bool followerPending(OVLogFollower& follower) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < giveUp) {
    pollfd fd{follower.descriptor(), POLLIN, 0};
    ::poll(&fd, 1, 50);
    if (follower.check()) return false;  // settled already: the machine stalled for long
    if (follower.waitMs() <= 250) return true;
  }
  return false;
}

// Nothing is pending: no change was counted (inotify queues an event before the call that
// caused it returns, so this needs no waiting).
bool followerQuiet(OVLogFollower& follower) {
  return !follower.check() && follower.waitMs() > 2000;
}

void writeFile(const fs::path& path, const std::string& text = "{}") {
  std::ofstream(path) << text;
}

class LogFollower : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("orvanta-follower-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    events = root / "shared" / "events";
    local = root / "local";
    fs::remove_all(root);
    fs::create_directories(events);
    fs::create_directories(local);
    follower.follow(events.string());
    follower.follow(local.string(), {"session.json", "snapshot.json"});
  }
  void TearDown() override { fs::remove_all(root); }

  // Made in SetUp, from the test's own root: each test process has folders of its own.
  fs::path root;
  fs::path events;
  fs::path local;
  OVLogFollower follower;
};

TEST_F(LogFollower, CountsTheLogAndTheWalkFilesOnly) {
  ASSERT_GE(follower.descriptor(), 0);
  EXPECT_TRUE(followerQuiet(follower));
  writeFile(local / "unrelated.json");
  EXPECT_TRUE(followerQuiet(follower));
  // session.json as the atomic writer replaces it: a temporary renamed over it.
  writeFile(local / ".session.json.tmp");
  fs::rename(local / ".session.json.tmp", local / "session.json");
  EXPECT_TRUE(followerSettles(follower));
  writeFile(events / "2024-05-14-a.json");
  EXPECT_TRUE(followerSettles(follower));
  // What the face itself wrote is forgotten: once it is pending, forgetting it leaves nothing
  // to settle.
  writeFile(events / "2024-05-14-b.json");
  EXPECT_TRUE(followerPending(follower));
  follower.forget();
  EXPECT_GT(follower.waitMs(), 2000);
  EXPECT_FALSE(follower.check());
}

TEST_F(LogFollower, AFolderThatComesBackIsFollowedAgain) {
  struct Way {
    const char* name;
    void (*takeAway)(const fs::path& events);
  };
  const Way ways[] = {
      {"removed and made again",
       [](const fs::path& e) {
         fs::remove_all(e);
         fs::create_directory(e);
       }},
      {"moved away, a copy back with its times",
       [](const fs::path& e) {
         const fs::path away = e.string() + ".away";
         fs::remove_all(away);
         fs::rename(e, away);
         fs::create_directory(e);
         for (const fs::directory_entry& file : fs::directory_iterator(away)) {
           fs::copy(file.path(), e / file.path().filename());
           fs::last_write_time(e / file.path().filename(), fs::last_write_time(file.path()));
         }
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    writeFile(events / "old.json");
    ASSERT_TRUE(followerSettles(follower));
    way.takeAway(events);
    EXPECT_TRUE(followerSettles(follower));
    // The next event from another computer lands in the folder now at the path.
    writeFile(events / (std::string(way.name) + ".json"));
    EXPECT_TRUE(followerSettles(follower));
    EXPECT_TRUE(followerQuiet(follower));
  }
}

}  // namespace
