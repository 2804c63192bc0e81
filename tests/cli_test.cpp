// The command spine end to end: the real executable in a throw-away world.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "store/clock.h"
#include "tests/support/expect_json.h"
#include "tests/support/world.h"

namespace {

// Compared whole with the printed error, so a change to the usage text must be copied here
// exactly. The three literals join with nothing between them, which is why the first two end in
// "|".
const char* kUsage =
    "Usage: Orvanta scan|due|start [--refresh]|current|mark-current [--no-verify]|skip|stop|undo|"
    "interval PROJECT_ID DAYS [REASON] [SOURCE]|category PROJECT_ID CATEGORY|exclude PROJECT_ID|"
    "include PROJECT_ID|daily-check|export|sync-probe [LABEL]|sync-status|open-current";

TEST(CommandLine, UnknownOrIncompleteCommandsPrintTheUsageFailure) {
  // The first row passes one empty argument, not an empty command line. "Scan" shows that command
  // words are case-sensitive, and the later rows leave out arguments that a known word requires.
  const std::vector<std::vector<std::string>> cases = {
      {""}, {"Scan"}, {"bogus"}, {"interval", "P1"}, {"category", "P1"}, {"exclude"}, {"include"},
  };
  for (const auto& args : cases) {
    // A new world for each row, so the event and folder checks below see the effects of that one
    // command alone.
    OVTestWorld world;
    OVRunResult run = world.orvanta(args);
    SCOPED_TRACE(args.empty() ? "" : args[0]);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.json, (Json{{"ok", false}, {"error", kUsage}}));
    EXPECT_EQ(run.out.back(), '\n');
    // Both searches must stop at the same offset, so the first quote in the output has to open the
    // key "error". With "ok" printed first, the right side would be the smaller offset.
    EXPECT_EQ(run.out.find("\"error\""), run.out.find('"'));  // keys printed sorted
    EXPECT_TRUE(run.err.empty());
    EXPECT_TRUE(world.allEvents().empty());
    // The store was created before the word was examined.
    EXPECT_FALSE(world.namesIn(world.localRoot).empty());
  }
}

// Help and version are plain text with status 0; the help names every command word of the
// command table. A word that merely looks like them keeps the usage failure.
TEST(CommandLine, HelpAndVersionArePlainText) {
  OVTestWorld world;
  std::vector<std::string> words;
  // The words come from the source of the command table, so a new command is checked against the
  // help without editing this test. This relies on entries being spelled Command{" with the word
  // on the same line.
  std::istringstream table(world.readFile(OVSourceRoot() + "/cli/commands.cpp"));
  for (std::string line; std::getline(table, line);) {
    const std::size_t at = line.find("Command{\"");
    if (at != std::string::npos) {
      // Nine is the length of Command{" including its quote. For Command{"scan" found at 0, start
      // is 9, the closing quote is at 13, and substr(9, 4) gives scan.
      const std::size_t start = at + 9;
      words.push_back(line.substr(start, line.find('"', start) - start));
    }
  }
  // Without this floor, a table spelled differently would yield no words and the loop over them
  // would pass having checked nothing.
  ASSERT_GE(words.size(), 20u);
  std::string help;
  for (const char* asked : {"--help", "-h", "help"}) {
    SCOPED_TRACE(asked);
    OVRunResult run = world.orvanta({asked});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.empty());
    EXPECT_TRUE(run.json.is_discarded());
    // The first spelling sets the reference; the other two must then print exactly the same text.
    if (help.empty()) help = run.out;
    EXPECT_EQ(run.out, help);
  }
  for (const std::string& word : words) {
    // The line break, the indent and the trailing space force a whole-word match at the start of a
    // help line, so "current" is not satisfied by "mark-current".
    EXPECT_NE(help.find("\n  " + word + " "), std::string::npos) << word;
  }
  OVRunResult version = world.orvanta({"--version"});
  EXPECT_EQ(version.status, 0);
  // The whole version CMake's project() declares, patch number included.
  EXPECT_EQ(version.out, std::string("Orvanta ") + ORVANTA_TEST_PROJECT_VERSION + "\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--HELP"}, {"--help", "scan"}, {"-v"}, {"--version=1"}}) {
    OVRunResult run = world.orvanta(args);
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_EQ(run.json, (Json{{"ok", false}, {"error", kUsage}}));
  }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// Every file left in a folder is a valid JSON object (strict parsing, so valid UTF-8 too).
void expectValidJSONFiles(const OVTestWorld& world, const std::string& folder) {
  // Parsing with exceptions off turns a bad file into a discarded value, so the check fails with
  // the file's name instead of throwing. An empty folder passes.
  for (const std::string& name : world.namesIn(folder)) {
    Json value = Json::parse(world.readFile(folder + "/" + name), nullptr, false);
    EXPECT_TRUE(value.is_object()) << folder << "/" << name;
  }
}

TEST(CommandLine, RootsComeFromTheEnvironmentUnchanged) {
  struct Case {
    std::optional<std::string> local;
    std::optional<std::string> shared;
    std::string expectedLocal;  // "$HOME" and "$CWD" stand for the world's folders
    std::string expectedEvents;
    // Rows that omit this get an absolute data home; an explicit nullopt leaves the variable
    // unset.
    std::optional<std::string> dataHome = "$HOME/.local/share";  // XDG_DATA_HOME
    bool earlierFolders = false;  // the folders of an earlier Orvanta exist already
  };
  const std::string defaultLocal = "$HOME/.local/share/orvanta";
  const std::string defaultEvents = "$HOME/.local/share/orvanta-shared/events";
  const std::string earlierLocal = "$HOME/Library/Application Support/Orvanta";
  const std::string earlierEvents =
      "$HOME/Library/Mobile Documents/com~apple~CloudDocs/Orvanta/events";
  // An empty root counts as unset, and a relative XDG_DATA_HOME is ignored in favour of the
  // default. Relative ORVANTA roots, in contrast, resolve against the working folder, and "~" is
  // an ordinary folder name there: "~/local" becomes "$CWD/~/local".
  const Case cases[] = {
      {std::nullopt, std::nullopt, defaultLocal, defaultEvents},
      {"", "", defaultLocal, defaultEvents},
      {std::nullopt, std::nullopt, defaultLocal, defaultEvents, std::nullopt},
      {std::nullopt, std::nullopt, defaultLocal, defaultEvents, "relative/data"},
      {std::nullopt, std::nullopt, "$CWD/xdg/orvanta", "$CWD/xdg/orvanta-shared/events",
       "$CWD/xdg"},
      {std::nullopt, std::nullopt, earlierLocal, earlierEvents, "$HOME/.local/share", true},
      {"~/local", "~/shared", "$CWD/~/local", "$CWD/~/shared/events"},
      {"rel/local", "rel/shared", "$CWD/rel/local", "$CWD/rel/shared/events"},
      {"./dot/local/", "dot/shared/", "$CWD/dot/local", "$CWD/dot/shared/events"},
      {"$CWD/abs/local", "$CWD/abs/shared", "$CWD/abs/local", "$CWD/abs/shared/events"},
  };
  for (const Case& c : cases) {
    OVTestWorld world;
    auto expand = [&](std::string text) {
      for (auto [name, value] :
           {std::pair<std::string, std::string>{"$HOME", world.home}, {"$CWD", world.root}}) {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        // "$CWD/~/local" gets the world's root in front, while "~/local" reaches the command as
        // written.
        if (text.rfind(name, 0) == 0) {
          text = value + text.substr(name.size());
        }
      }
      return text;
    };
    world.env["XDG_DATA_HOME"] = c.dataHome ? std::optional(expand(*c.dataHome)) : std::nullopt;
    // These must exist before the command runs, since their presence is what makes the expected
    // roots differ from the defaults.
    if (c.earlierFolders) {
      fs::create_directories(expand(earlierLocal));
      fs::create_directories(expand(earlierEvents));
    }
    SCOPED_TRACE(c.local.value_or("(unset)") + " " + c.shared.value_or("(unset)"));
    world.env["ORVANTA_LOCAL_ROOT"] = c.local ? std::optional(expand(*c.local)) : std::nullopt;
    world.env["ORVANTA_SHARED_ROOT"] = c.shared ? std::optional(expand(*c.shared)) : std::nullopt;
    OVRunResult run = world.orvanta({"sync-probe"});
    ASSERT_TRUE(OVPrintedOneObject(run));
    ASSERT_EQ(run.status, 0);
    const std::string local = expand(c.expectedLocal);
    const std::string events = expand(c.expectedEvents);
    EXPECT_TRUE(fs::is_directory(local + "/outbox"));
    // The outbox confirms the local root and the event file the shared one. If no id was printed,
    // "?" makes this check fail rather than throw.
    EXPECT_TRUE(fs::exists(events + "/" + run.json.value("event_id", "?") + ".json"));
    if (c.expectedLocal.rfind("$HOME", 0) != 0) {
      EXPECT_TRUE(world.namesIn(world.home).empty()) << "the home folder stays untouched";
    }
    // The same roots are found again by the next command.
    OVRunResult status = world.orvanta({"sync-status"});
    // A count of one shows that a second process, given the same environment, reads the folder the
    // first one wrote to.
    EXPECT_EQ(status.json["probe_count"], 1);
  }
}

TEST(CommandLine, PinnedTimeNeedsFractionalSeconds) {
  struct Case {
    std::string pinned;
    std::optional<std::string> timestamp;  // nothing: the real clock's time
  };
  // A pinned time is stored in UTC with three decimals: .5 becomes .500, and 11:30 at +02:00
  // becomes 09:30. Without a fraction, the value is not used and the real clock applies.
  const Case cases[] = {
      {"2024-05-01T09:30:00.000Z", "2024-05-01T09:30:00.000Z"},
      {"2024-05-01T09:30:00.5Z", "2024-05-01T09:30:00.500Z"},
      {"2024-05-01T11:30:00.000+02:00", "2024-05-01T09:30:00.000Z"},
      {"2024-05-01T09:30:00Z", std::nullopt},
      {"", std::nullopt},
      {"next tuesday", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pinned);
    OVTestWorld world;
    world.env["ORVANTA_NOW"] = c.pinned;
    // Taken on both sides of the run to bracket the real clock's time. The strings share one
    // fixed-width UTC form of 24 characters, so comparing them as text orders them by time.
    const std::string before = OVISO(OVNow());
    OVRunResult run = world.orvanta({"exclude", "P1"});
    const std::string after = OVISO(OVNow());
    ASSERT_EQ(run.status, 0);
    std::vector<Json> events = world.sharedEvents();
    ASSERT_EQ(events.size(), 1u);
    const std::string timestamp = events[0].value("timestamp", "");
    if (c.timestamp) {
      EXPECT_EQ(timestamp, *c.timestamp);
    } else {
      EXPECT_GE(timestamp, before);
      EXPECT_LE(timestamp, after);
      EXPECT_EQ(timestamp.size(), 24u);
    }
  }
}

TEST(CommandLine, BytesThatAreNotUTF8StillGiveValidJSON) {
  struct Case {
    std::vector<std::string> args;
    std::string key;       // a printed member that carries the text
    // Left empty, it skips the value check, and the row tests only that the output and the stored
    // files are valid JSON.
    std::string expected;  // its value, the bad bytes replaced
  };
  const std::string replacement = "\xEF\xBF\xBD";
  // The bad bytes cover a lead byte with nothing after it (E9, C3), bytes that never occur in
  // UTF-8 (FF, FE), an encoded surrogate (ED A0 80) and an overlong form (C0 AF).
  const Case cases[] = {
      {{"sync-probe", "caf\xE9"}, "label", "caf" + replacement},
      {{"interval", "P\xFF", "14", "r\xC3", "s\xFE"}, "project_id", "P" + replacement},
      {{"category", "P1", "\xED\xA0\x80 x"}, "category", ""},
      {{"exclude", "\xC0\xAF"}, "project_id", ""},
      {{"bogus\xFF"}, "ok", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    OVTestWorld world;
    OVRunResult run = world.orvanta(c.args);
    ASSERT_TRUE(OVPrintedOneObject(run));
    if (!c.expected.empty()) {
      EXPECT_EQ(run.json[c.key], c.expected);
    }
    expectValidJSONFiles(world, world.eventsRoot);
    expectValidJSONFiles(world, world.outboxRoot);
    // What is printed is what is stored.
    for (const Json& event : world.sharedEvents()) {
      EXPECT_EQ(event["event_id"], run.json["event_id"]);
      // Compared only when both sides carry the member, because not every command in the table
      // concerns a project.
      if (run.json.contains("project_id") && event.contains("project_id")) {
        EXPECT_EQ(event["project_id"], run.json["project_id"]);
      }
    }
  }
}

TEST(CommandLine, HostNameThatIsNotUTF8StillGivesValidJSON) {
  OVTestWorld world;
  // A private host name needs a UTS namespace of its own.
  if (world.run({"unshare", "--uts", "true"}).status != 0) {
    GTEST_SKIP() << "cannot make a UTS namespace here";
  }
  // The doubled backslashes leave the octal escapes to the shell's printf, which writes the bytes
  // FF and FE. The name changes only inside the new namespace, and exec makes the command's own
  // status the result.
  const std::string script = "printf 'desk\\377\\376' > /proc/sys/kernel/hostname && exec \"$@\"";
  // The second "sh" fills $0, so "$@" begins with the executable's path.
  OVRunResult probe =
      world.run({"unshare", "--uts", "sh", "-c", script, "sh", OVOrvantaPath(), "sync-probe"});
  ASSERT_TRUE(OVPrintedOneObject(probe));
  ASSERT_EQ(probe.status, 0);
  expectValidJSONFiles(world, world.eventsRoot);
  // That file can supply a pretty host name, so the exact value is checked only in its absence:
  // each of the two bad bytes becomes one U+FFFD.
  if (!fs::exists("/etc/machine-info")) {
    EXPECT_EQ(probe.json["device_id"], "desk\xEF\xBF\xBD\xEF\xBF\xBD");
  }
  // This runs outside the namespace, under the machine's real host name, so a matching device_id
  // must come from the stored probe.
  OVRunResult status = world.orvanta({"sync-status"});
  ASSERT_TRUE(OVPrintedOneObject(status));
  EXPECT_EQ(status.json["probes"][0]["device_id"], probe.json["device_id"]);
}

}  // namespace
