/*
 * Runs small Node.js scripts through OVRunJXA in real processes and checks the answer or error
 * that comes back. Each test writes its script into a folder of its own, which the fixture names
 * in the environment, then makes the call. The cases cover failed exits, output that is not an
 * object or not JSON, large output, a runner that cannot start and unusual script folders. The
 * last test leaves the fixture out to reach the shipped scripts.
 */
#include "things/query_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/support/world.h"

namespace {

using OVEnv = std::map<std::string, std::optional<std::string>>;

// Each test gets its own folder of Node.js scripts, named by ORVANTA_RESOURCE_ROOT.
class QueryRunner : public ::testing::Test {
 protected:
  void script(const std::string& name, const std::string& body) const {
    world.writeFile(scripts + "/" + name + ".js", body);
  }

  // Members are initialised in declaration order: scripts is built from world.root and env from
  // scripts, so these three lines must keep their order.
  OVTestWorld world;
  std::string scripts = world.root + "/scripts";
  OVScopedEnv env{{{"ORVANTA_RESOURCE_ROOT", scripts}}};
};

// Passed in as the starting error where a call should leave it alone; if its fields come back
// unchanged, nothing was written.
const OVStoreError kUntouched{"sentinel", 99, "untouched"};

TEST_F(QueryRunner, NonZeroExitReportsTrimmedStandardError) {
  struct Case {
    const char* what;
    const char* body;
    std::string message;
  };
  // In the white space case the leading space, newline and tab go, as do the space and line ends
  // after "second", but the newline between the words stays. The byte 0xff cannot occur in UTF-8,
  // so the fixed text replaces the whole message, including the readable "f" before it. A script
  // killed by a signal writes nothing, yet still counts as a failed run with an empty message.
  const Case cases[] = {
      {"one line", "process.stderr.write('Things is not running.\\n'); process.exitCode = 1;",
       "Things is not running."},
      {"silent", "process.exitCode = 3;", ""},
      {"white space around lines",
       "process.stderr.write(' \\n\\tfirst\\nsecond \\r\\n\\n'); "
       "process.exitCode = 2;",
       "first\nsecond"},
      {"not UTF-8", "process.stderr.write(Buffer.from([0x66, 0xff, 0x0a])); process.exitCode = 1;",
       "Things query failed."},
      {"object on stdout is ignored",
       "process.stdout.write('{\"url\":\"x\"}'); process.stderr.write('late\\n'); "
       "process.exitCode = 1;",
       "late"},
      {"killed by a signal", "process.kill(process.pid, 'SIGKILL');", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script("failing", c.body);
    OVStoreError error;
    EXPECT_FALSE(OVRunJXA("failing", &error));
    EXPECT_EQ(error.domain, kOVAppID);
    EXPECT_EQ(error.code, kOVErrorScriptFailed);
    EXPECT_EQ(error.message, c.message);
  }
}

TEST_F(QueryRunner, OnlyAnObjectIsAnAnswer) {
  script("answer", "process.stdout.write(JSON.stringify({url: 'things:///show?id=A', n: [1]}));");
  OVStoreError error = kUntouched;
  EXPECT_EQ(OVRunJXA("answer", &error), (Json{{"url", "things:///show?id=A"}, {"n", {1}}}));
  EXPECT_EQ(error.message, kUntouched.message);

  // Each of these parses and the script exits with zero, so neither the runner nor the parser has
  // an error to report; only the object check turns them down.
  for (const char* printed : {"[1, 2]", "null", "3", "\"text\""}) {
    SCOPED_TRACE(printed);
    script("answer", std::string("process.stdout.write('") + printed + "\\n');");
    OVStoreError untouched = kUntouched;
    EXPECT_FALSE(OVRunJXA("answer", &untouched));
    EXPECT_EQ(untouched.domain, kUntouched.domain);
    EXPECT_EQ(untouched.code, kUntouched.code);
  }
}

TEST_F(QueryRunner, OutputThatIsNotJSONGivesTheParserError) {
  // A cut-off object, plain words and no output at all: the exit status is zero each time, so the
  // text reaches the parser. Empty output is a parse error, not a null answer.
  for (const char* printed : {"{\"url\": ", "not json", ""}) {
    SCOPED_TRACE(printed);
    script("answer", std::string("process.stdout.write('") + printed + "');");
    OVStoreError error;
    EXPECT_FALSE(OVRunJXA("answer", &error));
    EXPECT_EQ(error.domain, "json");
    EXPECT_FALSE(error.message.empty());
  }
}

// The root is set but holds no such file. The path is still not empty, so Node is started and
// fails, and its own complaint, which names the file, becomes the message.
TEST_F(QueryRunner, ScriptMissingFromTheResourceRootIsAFailedRun) {
  OVStoreError error;
  EXPECT_FALSE(OVRunJXA("current-things-project", &error));
  EXPECT_EQ(error.domain, kOVAppID);
  EXPECT_EQ(error.code, kOVErrorScriptFailed);
  EXPECT_NE(error.message.find("current-things-project.js"), std::string::npos) << error.message;
}

// A reader that drains one pipe before the other would block forever here: the script fills
// standard error first, then writes a large answer.
TEST_F(QueryRunner, LargeOutputOnBothStreamsDoesNotBlock) {
  // Each stream carries 6 * 1024 * 1024 = 6291456 bytes, and the JSON around the padding adds ten
  // more. This has to stay within kOVMaxJSONFileSize, or the run would end with the query error
  // instead of an answer.
  script("chatty",
         "const size = 6 * 1024 * 1024;\n"
         "process.stderr.write('e'.repeat(size));\n"
         "process.stdout.write(JSON.stringify({pad: 'x'.repeat(size)}));\n");
  OVStoreError error;
  std::optional<Json> answer = OVRunJXA("chatty", &error);
  ASSERT_TRUE(answer) << error.message;
  EXPECT_EQ(OVText(*answer, "pad").value_or("").size(), 6u * 1024 * 1024);
}

TEST_F(QueryRunner, ScriptRunnerThatCannotStartGivesTheLaunchError) {
  script("answer", "process.stdout.write('{}');");
  OVScopedEnv noRunner(OVEnv{{"PATH", world.root + "/empty"}});
  OVStoreError error;
  EXPECT_FALSE(OVRunJXA("answer", &error));
  // This is the name GLib gives its spawn error domain.
  EXPECT_EQ(error.domain, "g-exec-error-quark");
  EXPECT_NE(error.message.find("node"), std::string::npos) << error.message;
}

TEST_F(QueryRunner, ResourceRootBeginningWithADashIsNotAnOption) {
  script("answer", "process.stdout.write('{\"ok\": true}');");
  world.writeFile(world.root + "/-dash/answer.js", "process.stdout.write('{\"dash\": true}');");
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  // The root must be relative for the script path to begin with a dash, as "-dash/answer.js" does,
  // hence the change of folder. The working directory belongs to the whole process, so nothing
  // before the change back may leave the test early.
  ASSERT_EQ(::chdir(world.root.c_str()), 0);
  OVScopedEnv dash(OVEnv{{"ORVANTA_RESOURCE_ROOT", "-dash"}});
  OVStoreError error;
  std::optional<Json> answer = OVRunJXA("answer", &error);
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(answer, (Json{{"dash", true}})) << error.message;
}

// Without a resource root the scripts shipped with Orvanta run; in a build tree that is never
// installed they are the ones in the sources, which say under Node that Things is unreachable.
TEST(ShippedScripts, UsedWhenTheResourceRootIsUnsetOrEmpty) {
  // No value removes the variable, while the empty string sets it to nothing; both must lead to
  // the shipped scripts.
  const std::optional<std::string> roots[] = {std::nullopt, ""};
  for (const std::optional<std::string>& root : roots) {
    SCOPED_TRACE(root ? "empty" : "unset");
    OVScopedEnv env(OVEnv{{"ORVANTA_RESOURCE_ROOT", root}});
    for (const char* name : {"scan-things", "current-things-project"}) {
      OVStoreError error;
      EXPECT_FALSE(OVRunJXA(name, &error));
      EXPECT_EQ(error.code, kOVErrorScriptFailed);
      EXPECT_EQ(error.message, "Things automation is not available on this computer.");
    }
    OVStoreError error;
    EXPECT_FALSE(OVRunJXA("no-such-script", &error));
    EXPECT_EQ(error.domain, kOVAppID);
    EXPECT_EQ(error.code, kOVErrorMissingScript);
    EXPECT_EQ(error.message, "Missing no-such-script.js resource.");
  }
}

}  // namespace
