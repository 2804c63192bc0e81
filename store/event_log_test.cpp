/*
 * Runs the event log against real folders: tests append through a store or place files by hand in
 * the outbox and events folder, then flush or read and compare ids, folder listings and bytes. The
 * environment has to point at a test world before the store is used, so each test sets up the
 * world first, the variables second and the store third. The clock is fixed through the
 * environment, which lets timestamps be compared exactly, while appended ids stay random and are
 * taken from the returned record. Entries that are not valid events come from a table of makers,
 * and one test runs every row in both folders.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/host.h"
#include "store/json_file.h"
#include "store/store.h"
#include "tests/support/world.h"

namespace {

namespace fs = std::filesystem;

// The append test expects this exact text back as the record's timestamp, so it has to keep the
// form the store writes, with milliseconds and a final Z.
const char* kNow = "2024-05-01T09:30:00.000Z";

// All paths lead into the one given world, so two worlds built one after the other share no files.
// The values are copied, and later changes to the world's fields do not reach the environment.
std::map<std::string, std::optional<std::string>> rootsOf(const OVTestWorld& world) {
  return {{"HOME", world.home},
          {"ORVANTA_LOCAL_ROOT", world.localRoot},
          {"ORVANTA_SHARED_ROOT", world.sharedRoot},
          {"ORVANTA_NOW", kNow}};
}

// Has the same keys as an appended record without project and detail, but with an id and time of
// the test's choosing. Tests of order and duplicates need this, because appendEventType picks a
// random id itself.
Json probe(const std::string& id, const std::string& timestamp) {
  return {{"schema_version", 1},
          {"event_id", id},
          {"event_type", "sync_probe"},
          {"timestamp", timestamp},
          {"device_id", "Desk"}};
}

// Keeps the order of the list, so comparing the result checks sorting as well as membership. A
// test that does not care about order has to sort the ids first.
std::vector<std::string> idsOf(const OVEventList& events) {
  std::vector<std::string> ids;
  for (const OVEvent& event : events) ids.push_back(event.eventID);
  return ids;
}

// Spells the name rule out separately from OVIsEventFileName, so a change there does not also
// change what the test accepts. The size check has to come first: for "x", 1 - 5 wraps to a huge
// offset and substr throws.
bool endsWithJSON(const std::string& name) {
  return name.size() >= 5 && name.substr(name.size() - 5) == ".json";
}

// One throw-away log per test, reached in-process through the environment.
class EventLog : public ::testing::Test {
 protected:
  std::string inEvents(const std::string& name) const { return world_.eventsRoot + "/" + name; }
  std::string inOutbox(const std::string& name) const { return world_.outboxRoot + "/" + name; }

  // Has to stay declared before env_: members are initialised in this order and env_ reads the
  // paths of world_. Destruction runs the other way round, so env_ goes while the world still
  // exists.
  OVTestWorld world_;
  OVScopedEnv env_{rootsOf(world_)};
};

// Project and detail are optional, and an absent one leaves its key out instead of storing null or
// an empty value. Comparing whole objects also catches a key that should not be there.
TEST_F(EventLog, AppendWritesOneCompleteRecordAndCopiesIt) {
  struct Case {
    const char* name;
    std::string projectID;
    Json detail;
    bool hasProject;
    bool hasDetail;
  };
  // The last three rows fail different halves of the condition in appendEventType: {} is an object
  // but empty, while null and the list are not objects. In each case the append still succeeds
  // without a detail.
  const Case cases[] = {
      {"project and detail", "P1", {{"label", "x"}}, true, true},
      {"no project", "", {{"label", "x"}}, false, true},
      {"empty detail", "P1", Json::object(), true, false},
      {"null detail", "P1", nullptr, true, false},
      {"detail that is not an object", "P1", Json::array({1}), true, false},
  };
  // One store serves all rows, so event files pile up in the events folder from row to row, while
  // the outbox has to be empty again after each.
  OVReviewStore store;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OVStoreError error;
    auto record = store.appendEventType("reviewed", c.projectID, c.detail, &error);
    ASSERT_TRUE(record) << error.message;
    const std::string id = (*record)["event_id"];

    Json expected = {{"schema_version", 1},
                     {"event_id", id},
                     {"event_type", "reviewed"},
                     {"timestamp", kNow},
                     {"device_id", OVValidUTF8(OVDeviceName())}};
    if (c.hasProject) expected["project_id"] = c.projectID;
    if (c.hasDetail) expected["detail"] = c.detail;
    EXPECT_EQ(*record, expected);
    // JSON numbers compare by value, 1 equal to 1.0, so the comparison above would let a
    // floating-point version through.
    EXPECT_TRUE((*record)["schema_version"].is_number_integer());

    // Copied into the events folder under its id and gone from the outbox.
    const std::string bytes = world_.readFile(inEvents(id + ".json"));
    // With exceptions switched off, unparsable text gives a discarded value, so a broken file
    // fails this comparison instead of throwing out of the test.
    EXPECT_EQ(Json::parse(bytes, nullptr, false), expected);
    EXPECT_EQ(bytes, expected.dump(2) + "\n") << "pretty-printed with sorted keys";
    EXPECT_TRUE(world_.namesIn(world_.outboxRoot).empty());
  }
  // Nothing but the event files themselves is left in the events folder.
  for (const std::string& name : world_.namesIn(world_.eventsRoot)) {
    // The two halves catch different leftovers: ".a.json.1a2b3c4d.tmp" fails on its ending,
    // ".a.json" on its leading dot. Reading name[0] is fine because the first half has already
    // required five characters.
    EXPECT_TRUE(endsWithJSON(name) && name[0] != '.') << name;
  }
}

TEST_F(EventLog, EveryAppendGetsAFreshRandomID) {
  OVReviewStore store;
  // Version 4, RFC 4122 variant, lower-case hyphenated form.
  auto isUUID = [](const std::string& id) {
    // In this pattern x stands for any lower-case hex digit and V for one of 8, 9, a or b; every
    // other character must match itself. So index 14 must be '4', index 19 is the V, and the
    // hyphens sit at 8, 13, 18 and 23.
    const std::string form = "xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx";
    if (id.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
      const char c = id[i];
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      if (form[i] == 'x' && !hex) return false;
      if (form[i] == 'V' && std::string("89ab").find(c) == std::string::npos) return false;
      if (form[i] != 'x' && form[i] != 'V' && c != form[i]) return false;
    }
    return true;
  };
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    auto record = store.appendEventType("sync_probe", "", nullptr, nullptr);
    ASSERT_TRUE(record);
    const std::string id = (*record)["event_id"];
    EXPECT_TRUE(isUUID(id)) << id;
    ids.insert(id);
  }
  // A set drops duplicates, so 20 entries mean 20 different ids. The file count checks the same
  // from the other side, since two events with one id would share one file name.
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_EQ(world_.namesIn(world_.eventsRoot).size(), 20u);
}

// The outbox write alone decides whether an append succeeds. When it fails, appendEventType
// returns before the flush, so nothing can reach the events folder either.
TEST_F(EventLog, AppendFailsOnlyWhenTheOutboxCannotBeWritten) {
  // A regular file where the local root should be: no outbox can exist below it.
  world_.writeFile(world_.localRoot, "not a folder");
  OVReviewStore store;
  OVStoreError error;
  EXPECT_FALSE(store.appendEventType("sync_probe", "", nullptr, &error));
  EXPECT_FALSE(error.message.empty());
  EXPECT_NE(error.code, 0);
  EXPECT_TRUE(world_.namesIn(world_.eventsRoot).empty());
}

// The append ignores the result of its flush, so it reports success once the record is in the
// outbox, even when the shared folder cannot be made. The record must stay there and stay readable
// until a later flush gets through.
TEST_F(EventLog, UnreachableEventsFolderKeepsRecordsInTheOutbox) {
  // Tests may run as root, so a regular file stands where the shared root's folder should be.
  world_.writeFile(world_.sharedRoot, "not a folder");
  OVReviewStore store;
  // flushOutbox fails when it cannot open the outbox for listing, so the folder has to exist
  // before the first append, whatever state the shared root is in.
  EXPECT_TRUE(fs::is_directory(world_.outboxRoot));

  OVStoreError error;
  auto record = store.appendEventType("sync_probe", "", {{"label", "offline"}}, &error);
  ASSERT_TRUE(record) << error.message;
  const std::string name = (*record)["event_id"].get<std::string>() + ".json";
  EXPECT_EQ(world_.namesIn(world_.outboxRoot), std::vector<std::string>{name});
  // Creating the events folder fails because its parent is a regular file. The flush returns
  // before it lists the outbox, so the waiting record is not touched.
  EXPECT_FALSE(store.flushOutbox(&error));
  EXPECT_FALSE(error.message.empty());

  // allEvents drops the failure of its own flush and reads on, so the record is found in the
  // outbox.
  OVEventList events = store.allEvents(nullptr);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].eventID, (*record)["event_id"]);
  ASSERT_TRUE(events[0].detail);
  EXPECT_EQ(events[0].detail->label, "offline");

  // Once the folder can be made, the next read moves the record on.
  fs::remove(world_.sharedRoot);
  // Equal id lists before and after the move show that the record is neither lost nor doubled when
  // it changes folders.
  EXPECT_EQ(idsOf(store.allEvents(nullptr)), idsOf(events));
  EXPECT_EQ(world_.namesIn(world_.eventsRoot), std::vector<std::string>{name});
  EXPECT_TRUE(world_.namesIn(world_.outboxRoot).empty());
}

// The flush goes by file name alone: when lstat finds the target, it skips the copy and goes
// straight to deleting the outbox file. The two contents differ here on purpose, so an overwritten
// shared file would show in its bytes and its label.
TEST_F(EventLog, OutboxFileAlreadyInTheEventsFolderIsDeletedWithoutCopying) {
  OVReviewStore store;
  Json shared = probe("4f1c2d3e-0000-4000-8000-000000000001", kNow);
  shared["detail"] = {{"label", "shared copy"}};
  Json local = shared;
  local["detail"] = {{"label", "outbox copy"}};
  world_.writeJSON(inEvents("4f1c2d3e-0000-4000-8000-000000000001.json"), shared);
  world_.writeJSON(inOutbox("4f1c2d3e-0000-4000-8000-000000000001.json"), local);
  const std::string before = world_.readFile(inEvents("4f1c2d3e-0000-4000-8000-000000000001.json"));

  EXPECT_TRUE(store.flushOutbox(nullptr));
  EXPECT_TRUE(world_.namesIn(world_.outboxRoot).empty());
  EXPECT_EQ(world_.readFile(inEvents("4f1c2d3e-0000-4000-8000-000000000001.json")), before);
  OVEventList events = store.allEvents(nullptr);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail->label, "shared copy");
}

TEST_F(EventLog, OnlyLowerCaseJSONNamesBelongToTheLog) {
  OVReviewStore store;
  world_.writeJSON(inEvents("real.json"), probe("real", kNow));
  // Each name misses the exact last five characters ".json" in its own way: by case, by something
  // after the extension, even a single space, or, in "xjson", by the missing dot.
  const std::vector<std::string> foreign = {"note.txt", "x.JSON",  "x.Json",  "x.json.tmp",
                                            "x.jsonl",  "x.json~", "x.json ", "xjson"};
  for (const std::string& name : foreign) {
    // The id names both the folder and the file, so a foreign file that is read or overwritten by
    // mistake can be told from its namesake in the other folder.
    world_.writeJSON(inEvents(name), probe("events " + name, kNow));
    world_.writeJSON(inOutbox(name), probe("outbox " + name, kNow));
  }
  EXPECT_TRUE(store.flushOutbox(nullptr));
  EXPECT_EQ(idsOf(store.allEvents(nullptr)), std::vector<std::string>{"real"});
  // Neither copied nor deleted nor changed.
  std::vector<std::string> expectedOutbox = foreign;
  // Vectors compare element by element, so the expected names are put into byte order, where
  // capitals come before small letters.
  std::sort(expectedOutbox.begin(), expectedOutbox.end());
  EXPECT_EQ(world_.namesIn(world_.outboxRoot), expectedOutbox);
  std::vector<std::string> expectedEvents = expectedOutbox;
  expectedEvents.push_back("real.json");
  std::sort(expectedEvents.begin(), expectedEvents.end());
  EXPECT_EQ(world_.namesIn(world_.eventsRoot), expectedEvents);
  EXPECT_EQ(Json::parse(world_.readFile(inOutbox("x.JSON")))["event_id"], "outbox x.JSON");
}

// Every kind of entry that is not an event file, under an event file's name.
struct Damage {
  const char* name;
  // Receives the full path the entry must have, and the world for rows that also need something
  // outside the log, such as the target of a link.
  std::function<void(const OVTestWorld&, const std::string& path)> make;
  bool regularFile;  // the flush copies regular files without looking inside
};

// For depth 2 the detail is [[]]. Id and timestamp are in order, so only the nesting can get the
// file skipped. At depth 200000 the brackets take 400,000 bytes, well below kOVMaxEventFileSize,
// so the size limit does not reject the file first.
std::string nested(std::size_t depth) {
  return "{\"event_id\":\"deep\",\"timestamp\":\"2024-05-01T09:30:00.000Z\",\"detail\":" +
         std::string(depth, '[') + std::string(depth, ']') + "}";
}

const std::vector<Damage>& damages() {
  // The makers hold their text or value by copy. The table below is static and outlives this call,
  // so a captured reference would dangle by the time a row runs.
  auto bytes = [](std::string text) {
    return
        [text](const OVTestWorld& world, const std::string& path) { world.writeFile(path, text); };
  };
  auto json = [](Json value) {
    return [value](const OVTestWorld& world, const std::string& path) {
      world.writeJSON(path, value);
    };
  };
  static const std::vector<Damage> all = {
      {"empty", bytes(""), true},
      {"not JSON", bytes("this is not JSON"), true},
      {"JSON list", json(Json::array({probe("listed", kNow)})), true},
      {"JSON text", bytes("\"an event\""), true},
      {"JSON null", bytes("null"), true},
      {"no event_id", json({{"event_type", "sync_probe"}, {"timestamp", kNow}}), true},
      {"empty event_id", json(probe("", kNow)), true},
      {"event_id a number", json({{"event_id", 7}, {"timestamp", kNow}}), true},
      {"event_id null", json({{"event_id", nullptr}, {"timestamp", kNow}}), true},
      {"event_id an object", json({{"event_id", {{"id", "x"}}}, {"timestamp", kNow}}), true},
      {"truncated", bytes(probe("cut", kNow).dump(2).substr(0, 40)), true},
      {"trailing garbage", bytes(probe("tail", kNow).dump() + " and more"), true},
      {"two objects", bytes(probe("one", kNow).dump() + probe("two", kNow).dump()), true},
      {"NUL bytes", bytes(std::string("\0\0\0\0", 4)), true},
      {"invalid UTF-8", bytes("{\"event_id\":\"utf\",\"device_id\":\"\xff\xfe\"}"), true},
      {"unreadable",
       [](const OVTestWorld& world, const std::string& path) {
         // Root can read a file of mode 0, so the content is no event either: the row ends up
         // skipped whether or not the open succeeds.
         world.writeFile(path, "garbage");
         ::chmod(path.c_str(), 0);
       },
       true},
      {"nested absurdly deep", bytes(nested(200000)), true},
      {"over 1 MiB",
       [](const OVTestWorld& world, const std::string& path) {
         // The label alone has 2 << 20 = 2,097,152 bytes against a limit of 1,048,576. The JSON is
         // otherwise valid, so size is the only reason to refuse it.
         Json huge = probe("huge", kNow);
         huge["detail"] = {{"label", std::string(2 << 20, 'x')}};
         world.writeJSON(path, huge);
       },
       false},
      {"folder",
       [](const OVTestWorld& world, const std::string& path) {
         // Writing below the path turns damaged.json itself into a folder. The event inside is
         // valid, so the id "inner" would show up if a reader went down into it.
         world.writeJSON(path + "/inner.json", probe("inner", kNow));
       },
       false},
      {"FIFO", [](const OVTestWorld&, const std::string& path) { ::mkfifo(path.c_str(), 0644); },
       false},
      {"device",
       [](const OVTestWorld&, const std::string& path) {
         // Needs privileges; without them the row checks an absent file.
         ::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3));
       },
       false},
      {"link pointing outside",
       [](const OVTestWorld& world, const std::string& path) {
         // The target is a complete event, so following the link would put the id "outside" into
         // the list or a copy of it into the shared folder.
         world.writeJSON(world.root + "/elsewhere/secret.json", probe("outside", kNow));
         fs::create_symlink(world.root + "/elsewhere/secret.json", path);
       },
       false},
      {"dangling link",
       [](const OVTestWorld& world, const std::string& path) {
         fs::create_symlink(world.root + "/missing.json", path);
       },
       false},
  };
  return all;
}

// Every row runs twice, once in each folder, with a fresh world each time, so what one entry
// leaves behind cannot affect the next.
TEST(EventLogDamage, DamagedEntriesAreSkippedWithoutDisturbingTheRead) {
  for (const Damage& damage : damages()) {
    for (bool inOutbox : {false, true}) {
      SCOPED_TRACE(std::string(damage.name) + (inOutbox ? " in the outbox" : " in the events"));
      OVTestWorld world;
      OVScopedEnv env(rootsOf(world));
      OVReviewStore store;
      // One healthy event in each folder shows that the rest of the log is still read. Their
      // timestamps are equal, so the ids decide the order and a-shared comes first.
      world.writeJSON(world.eventsRoot + "/shared.json", probe("a-shared", kNow));
      world.writeJSON(world.outboxRoot + "/local.json", probe("b-local", kNow));
      const std::string folder = inOutbox ? world.outboxRoot : world.eventsRoot;
      damage.make(world, folder + "/damaged.json");

      const auto start = std::chrono::steady_clock::now();
      if (inOutbox) {
        // The flush neither stops at the entry nor carries it anywhere it should not go.
        OVStoreError error;
        // The flush has to return true here: entries it cannot take are passed over and not
        // counted as errors, or one of them would block every file listed after it.
        EXPECT_TRUE(store.flushOutbox(&error)) << error.message;
        EXPECT_TRUE(fs::exists(world.eventsRoot + "/local.json"));
        if (!damage.regularFile) {
          // symlink_status looks at the entry itself. A plain exists would follow a copied
          // dangling link and report it as absent.
          EXPECT_FALSE(fs::exists(fs::symlink_status(world.eventsRoot + "/damaged.json")));
        }
      }
      OVEventList events = store.allEvents(nullptr);
      const auto elapsed = std::chrono::steady_clock::now() - start;

      EXPECT_EQ(idsOf(events), (std::vector<std::string>{"a-shared", "b-local"}));
      EXPECT_LT(elapsed, std::chrono::seconds(5));  // no hang, even on a loaded machine
      // A flush may have moved a regular file, so either folder counts. exists follows links and
      // says false for the dangling one, hence the last test; the device row is excused because it
      // may not have been created.
      EXPECT_TRUE(fs::exists(world.outboxRoot + "/damaged.json") ||
                  fs::exists(world.eventsRoot + "/damaged.json") ||
                  std::string(damage.name) == "device" ||
                  fs::is_symlink(fs::symlink_status(folder + "/damaged.json")))
          << "the entry is left in place";
    }
  }
}

TEST_F(EventLog, EveryTruncationOfAValidFileIsSkippedOrReadWhole) {
  OVReviewStore store;
  auto record = store.appendEventType(
      "interval_changed", "P1", {{"days", 14}, {"reason", "Busy"}, {"source", "manual"}}, nullptr);
  ASSERT_TRUE(record);
  const std::string id = (*record)["event_id"];
  const std::string path = inEvents(id + ".json");
  const std::string whole = world_.readFile(path);
  // The year 2000 sorts this event before the appended one, so it is first in every round and
  // shows that a cut file does not take its neighbour with it.
  world_.writeJSON(inEvents("other.json"), probe("other", "2000-01-01T00:00:00.000Z"));
  // The offset just past the closing brace; only the final newline follows it. In a file of 200
  // bytes the brace is at 198 and this is 199, so lengths 0 to 198 must be skipped, while 199 and
  // 200 read whole.
  const std::size_t complete = whole.rfind('}') + 1;

  for (std::size_t length = 0; length <= whole.size(); ++length) {
    // The same path gets new content every round. allEvents hands a cache path to the reader, so a
    // result remembered from the previous length would show up here as a wrong list.
    world_.writeFile(path, whole.substr(0, length));
    OVEventList events = store.allEvents(nullptr);
    if (length < complete) {
      EXPECT_EQ(idsOf(events), std::vector<std::string>{"other"}) << "length " << length;
    } else {
      // Has to stop the test on a mismatch, because the next lines index events[1].
      ASSERT_EQ(idsOf(events), (std::vector<std::string>{"other", id})) << "length " << length;
      EXPECT_EQ(events[1].projectID, "P1");
      EXPECT_EQ(events[1].detail->days, 14);
      EXPECT_EQ(events[1].detail->reason, "Busy");
    }
  }
}

// An event is identified by its event_id, not by its file name. The names differ, so the flush
// finds no existing target for third.json, and merging the copies is left to the read.
TEST_F(EventLog, TwoFilesWithOneEventIDGiveOneRecord) {
  OVReviewStore store;
  Json first = probe("same-id", kNow);
  first["detail"] = {{"label", "first"}};
  Json second = probe("same-id", kNow);
  second["detail"] = {{"label", "second"}};
  world_.writeJSON(inEvents("first.json"), first);
  world_.writeJSON(inEvents("second.json"), second);
  // A third copy under yet another name waits in the outbox.
  world_.writeJSON(inOutbox("third.json"), second);

  OVEventList events = store.allEvents(nullptr);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].eventID, "same-id");
  ASSERT_TRUE(events[0].detail && events[0].detail->label);
  // Which of the differing contents wins is left open; only a mixed or empty result would fail.
  EXPECT_TRUE(*events[0].detail->label == "first" || *events[0].detail->label == "second");
}

TEST_F(EventLog, ReadsBothFoldersInLogOrder) {
  OVReviewStore store;
  struct File {
    bool outbox;
    const char* id;
    Json timestamp;
  };
  // Expected order by time, then by id: b at midnight on 1 May, d one millisecond later, c on 2
  // May, then the three of 3 May as 0z, a0, a1, digits before letters. The folder a file starts in
  // must not affect this.
  const File files[] = {
      {false, "c", "2024-05-02T00:00:00.000Z"},  {true, "b", "2024-05-01T00:00:00.000Z"},
      {false, "a1", "2024-05-03T00:00:00.000Z"}, {true, "a0", "2024-05-03T00:00:00.000Z"},
      {false, "0z", "2024-05-03T00:00:00.000Z"}, {true, "d", "2024-05-01T00:00:00.001Z"},
  };
  for (const File& file : files) {
    Json event = probe(file.id, file.timestamp);
    world_.writeJSON((file.outbox ? inOutbox(file.id) : inEvents(file.id)) + ".json", event);
  }
  EXPECT_EQ(idsOf(store.allEvents(nullptr)),
            (std::vector<std::string>{"b", "d", "c", "0z", "a0", "a1"}));
}

// An event_id is enough for a record to be read; a timestamp that is missing or a number does not
// disqualify it. The ids are sorted before comparing because the place of such records in the log
// is not fixed here.
TEST_F(EventLog, RecordsWithoutATimestampTextStillRead) {
  OVReviewStore store;
  world_.writeJSON(inEvents("a.json"), probe("a", kNow));
  world_.writeJSON(inEvents("b.json"), {{"event_id", "b"}});
  world_.writeJSON(inEvents("c.json"), {{"event_id", "c"}, {"timestamp", 12}});
  std::vector<std::string> ids = idsOf(store.allEvents(nullptr));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(EventLog, EmptyOrMissingLogReadsAsEmpty) {
  OVReviewStore store;
  EXPECT_TRUE(store.allEvents(nullptr).empty());
  fs::remove_all(world_.sharedRoot);
  fs::remove_all(world_.localRoot);
  // Filled in beforehand so that any write to it would show. With both roots gone the read still
  // gives an empty list and reports no error.
  OVStoreError untouched{"none", 0, "untouched"};
  EXPECT_TRUE(store.allEvents(&untouched).empty());
  EXPECT_EQ(untouched.message, "untouched");
}

// A file is removed only when its name fits the writer's pattern, it is older than an hour and it
// is a regular file. So .session.json.00ff00ff.tmp goes at two hours, while
// .fresh.json.abcdef01.tmp stays at thirty minutes.
TEST_F(EventLog, WritingRemovesOnlyStaleTemporariesOfTheWritersNaming) {
  // What a write that died half-way leaves, and what merely looks like it. Ages are set through
  // the modification time; "stale" is past the hour.
  struct Case {
    const char* name;
    bool stale;
    bool removed;
  };
  const std::vector<Case> cases = {
      {".0f1e2d3c-aaaa-4bbb-8ccc-0123456789ab.json.1a2b3c4d.tmp", true, true},
      {".session.json.00ff00ff.tmp", true, true},
      {".fresh.json.abcdef01.tmp", false, false},  // another process may still be writing it
      {".x.1a2b3c4D.tmp", true, false},            // not the writer's lower-case hex
      {".x.1a2b3c4.tmp", true, false},             // seven digits
      {".x.1a2b3c4d5.tmp", true, false},           // nine digits
      {"x.json.1a2b3c4d.tmp", true, false},        // no leading dot
      {"..1a2b3c4d.tmp", true, false},             // no name
      {".x.1a2b3c4d.tmp~", true, false},
      {".x.1a2b3c4d.bak", true, false},
  };
  // Ages count from the real clock, which also stamps the files, and not from the fixed kNow.
  const auto twoHoursAgo = std::chrono::system_clock::now() - std::chrono::hours(2);
  const auto halfAnHourAgo = std::chrono::system_clock::now() - std::chrono::minutes(30);
  // Sets access and modification time alike, and on a link changes the link itself, not its
  // target. It has to run after the content is written, since writing sets the modification time
  // back to now. A failed assertion leaves only this lambda.
  auto age = [](const std::string& path, std::chrono::system_clock::time_point when) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  std::vector<std::string> folders = {world_.outboxRoot, world_.eventsRoot, world_.localRoot};
  for (const std::string& folder : folders) {
    fs::create_directories(folder);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const std::string name = cases[i].name;
      world_.writeFile(folder + "/" + name, "{");
      age(folder + "/" + name, cases[i].stale ? twoHoursAgo : halfAnHourAgo);
    }
    // Named like a stale temporary, but no regular file: a link (to a stale file elsewhere,
    // which must survive too) and a folder.
    world_.writeFile(world_.root + "/target", "keep");
    // The target is written anew for each folder, which makes it look fresh, so it has to be aged
    // again every time.
    age(world_.root + "/target", twoHoursAgo);
    fs::create_symlink(world_.root + "/target", folder + "/.link.json.12345678.tmp");
    age(folder + "/.link.json.12345678.tmp", twoHoursAgo);
    fs::create_directories(folder + "/.dir.json.12345678.tmp");
    age(folder + "/.dir.json.12345678.tmp", twoHoursAgo);
  }
  OVReviewStore store;
  // An append writes the outbox and the events folder; the session the local root.
  ASSERT_TRUE(store.appendEventType("sync_probe", "", nullptr, nullptr));
  ASSERT_TRUE(store.writeSession(Json::object(), nullptr));
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const std::string name = cases[i].name;
      // Checks the entry itself in each folder, so a removal that reaches only one of the three
      // folders fails with that folder's name in the trace.
      EXPECT_EQ(fs::exists(fs::symlink_status(folder + "/" + name)), !cases[i].removed) << name;
    }
    EXPECT_TRUE(fs::is_symlink(folder + "/.link.json.12345678.tmp"));
    EXPECT_TRUE(fs::is_directory(folder + "/.dir.json.12345678.tmp"));
  }
  EXPECT_EQ(world_.readFile(world_.root + "/target"), "keep");
}

}  // namespace
