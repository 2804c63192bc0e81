// The runner against stand-ins for `task` on PATH that misbehave the ways a real one can: one
// that waits for an answer on standard input, one that never answers at all.
#include "taskwarrior/task_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/world.h"

namespace fs = std::filesystem;

namespace {

// A world whose PATH finds `script` as `task` first, with a taskrc and data folder present.
struct FakeTask {
  OVTestWorld world;
  std::unique_ptr<OVScopedEnv> env;

  explicit FakeTask(const std::string& script) {
    const std::string bin = world.root + "/bin";
    fs::create_directories(bin);
    world.writeFile(bin + "/task", "#!/bin/sh\n" + script + "\n");
    fs::permissions(bin + "/task", fs::perms::owner_all);
    world.writeFile(world.root + "/taskrc", "");
    fs::create_directories(world.root + "/task");
    env = std::make_unique<OVScopedEnv>(
        std::map<std::string, std::optional<std::string>>{{"PATH", bin + ":" + std::getenv("PATH")},
                                                          {"TASKRC", world.root + "/taskrc"},
                                                          {"TASKDATA", world.root + "/task"}});
  }
};

TEST(TaskRunner, StandardInputIsNeverTheCallers) {
  // The caller's standard input stays open and silent, as a terminal nobody types into would.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int savedInput = ::dup(STDIN_FILENO);
  ASSERT_GE(::dup2(pipeFds[0], STDIN_FILENO), 0);
  FakeTask fake("exec cat");
  OVStoreError error;
  std::optional<std::string> out = OVRunTask({"export"}, &error, 1024, std::chrono::seconds(30));
  ::dup2(savedInput, STDIN_FILENO);
  for (int fd : {savedInput, pipeFds[0], pipeFds[1]}) ::close(fd);
  ASSERT_TRUE(out) << error.message;
  EXPECT_EQ(*out, "");
}

TEST(TaskRunner, ATaskThatNeverAnswersIsStoppedAtTheLimit) {
  // `exec`, so that the stopped process is the one that holds the pipes.
  FakeTask fake("exec sleep 3600");
  OVStoreError error;
  EXPECT_FALSE(OVRunTask({"export"}, &error, 1024, std::chrono::seconds(2)));
  EXPECT_EQ(error.domain, kOVAppID);
  EXPECT_EQ(error.code, kOVErrorTaskwarriorFailed);
  EXPECT_EQ(error.message, "Taskwarrior did not answer within 2 seconds.");
}

}  // namespace
