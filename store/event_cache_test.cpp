// The record cache never changes a result: every case below compares reads through the cache
// (the in-memory layer of a long-lived process, and the cache file as a new process finds it)
// with a read that uses no cache at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <xxhash.h>

#include "store/event_cache.h"
#include "store/roots.h"
#include "store/store.h"
#include "tests/support/world.h"

namespace {

namespace fs = std::filesystem;

// Builds one record. Schema version, device and project are the same in each, so those texts
// repeat from record to record, while id, time, type and detail tell the records apart.
Json record(const std::string& id, const std::string& timestamp, const std::string& type,
            const Json& detail = nullptr) {
  Json value = {{"schema_version", 1},    {"event_id", id},      {"event_type", type},
                {"timestamp", timestamp}, {"device_id", "Desk"}, {"project_id", "P1"}};
  // A null detail leaves the key out, instead of writing it with the value null.
  if (!detail.is_null()) value["detail"] = detail;
  return value;
}

// A small log with one record of each kind of detail, a file that does not parse, and one
// record still in the outbox; `third` is the record at 09:02.
void writeSmallLog(OVTestWorld& world, const Json& third) {
  // The four records are one minute apart, from 09:00 (a1) to 09:03 (d4), so no two of them share
  // a time and their order is settled by time alone.
  world.writeJSON(world.eventsRoot + "/a1.json",
                  record("a1", "2024-05-01T09:00:00.000Z", "reviewed"));
  world.writeJSON(world.eventsRoot + "/b2.json",
                  record("b2", "2024-05-01T09:01:00.000Z", "interval_changed",
                         {{"days", 14}, {"source", "manual"}, {"reason", "slow"}}));
  world.writeJSON(world.eventsRoot + "/c3.json", third);
  // A listed file that holds no record: it takes up an entry but yields nothing to read, so entry
  // indexes and the number of records differ.
  world.writeFile(world.eventsRoot + "/broken.json", "{not json");
  world.writeJSON(
      world.outboxRoot + "/d4.json",
      record("d4", "2024-05-01T09:03:00.000Z", "category_confirmed", {{"category", "health"}}));
}

// Everything a reader can see of a record, as text.
std::string describe(const OVEventList& events) {
  // Records are written in the order the list has them, one line each, so comparing two of these
  // texts also compares the order of the log.
  std::string out;
  for (const OVEvent& e : events) {
    out += e.eventID.str() + "|" + e.eventType.str() + "|" + e.timestamp.str() + "|" +
           e.deviceID.str() + "|" + e.projectID.str();
    // A record without a detail ends after its project, so it can't be confused with one whose
    // detail is there but empty.
    if (e.detail) {
      const OVEventDetail& d = *e.detail;
      // Each of the seven texts is optional and is reached by address, so the loop can tell a
      // missing one from an empty one: missing gives "-", empty gives nothing between the bars.
      for (const auto* text :
           {&d.firstDueAt, &d.targetEventID, &d.source, &d.reason, &d.category, &d.day, &d.label}) {
        out += "|" + (*text ? text->value().str() : std::string("-"));
      }
      // With source "manual", reason "slow", 14 days and neither flag set, the part for the detail
      // reads "|-|-|manual|slow|-|-|-|14".
      out += "|" + std::to_string(d.days) + (d.firstDueAtIsJSON ? "|J" : "") +
             (d.sourceIsJSON ? "|S" : "");
    }
    out += "\n";
  }
  return out;
}

// How the reads are made: with records kept in memory (a panel) or handed over by each read (a
// command), and with the listing in batches of the default size or of two files, whose
// stat calls and reads then run on threads and cross many batch boundaries.
struct Mode {
  // Also the suffix of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  bool keepInMemory;
  std::size_t batchSize;  // 0: the default
  std::size_t parallelFrom;
  friend void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }
};

// Runs each test once per Mode. A test changes the files of its own world, then compares reads
// made without the cache, with what memory holds, and with memory dropped so that the cache file
// has to serve. The cache's settings belong to the process and not to the fixture, so the
// constructor sets them and the destructor puts them back.
class EventCache : public ::testing::TestWithParam<Mode> {
 public:
  EventCache() {
    OVKeepEventLogInMemory(GetParam().keepInMemory);
    OVSetEventCacheBatching(GetParam().batchSize, GetParam().parallelFrom);
    // Drops what an earlier test left in memory, which belongs to another world's folders.
    OVForgetEventLogMemory();
    // With a window of 0 an entry is trusted as soon as it is read. Under the default window the
    // files just written here would be read again anyway, and a stale entry could go unnoticed.
    OVSetEventCacheRacyWindow(0);
    writeSmallLog(world_, record("c3", "2024-05-01T09:02:00.000Z", "review_undone",
                                 {{"target_event_id", "a1"}}));
  }
  // Puts the process-wide settings back, in case tests that follow in this process rely on the
  // defaults; a batching of 0 and 0 stands for the default sizes.
  ~EventCache() override {
    OVForgetEventLogMemory();
    OVSetEventCacheRacyWindow(2'000'000'000);
    OVSetEventCacheBatching(0, 0);
    OVKeepEventLogInMemory(true);
  }

  std::string event(const std::string& id) const { return world_.eventsRoot + "/" + id + ".json"; }
  std::string cacheFile() const { return OVEventCachePath(); }

  // The truth the other reads are held against. The variable is set only for this call: the text
  // is complete before `off` goes out of scope, so later reads use the cache again.
  std::string cacheFree() {
    OVScopedEnv off(std::map<std::string, std::optional<std::string>>{{"ORVANTA_NO_CACHE", "1"}});
    return describe(store_.allEvents(nullptr));
  }
  // Forgets nothing first, so the read starts from what earlier reads of this process left behind.
  std::string cachedInMemory() { return describe(store_.allEvents(nullptr)); }
  // Forgetting the memory puts this process in the place of a new one, which has only the cache
  // file to start from.
  std::string cachedFromFile() {
    OVForgetEventLogMemory();
    return describe(store_.allEvents(nullptr));
  }
  // Both layers agree with a cache-free read.
  void expectSameAsCacheFree(const std::string& label) {
    // The order matters. The in-memory read must come before the one from the file, since the
    // latter drops the memory: the other way round, entries kept from before a change would be
    // gone before they were put to the test.
    const std::string truth = cacheFree();
    EXPECT_EQ(cachedInMemory(), truth) << label << " (in memory)";
    EXPECT_EQ(cachedFromFile(), truth) << label << " (cache file)";
  }

  // Must stay above `env_`, which takes its paths from it: members are built in the order they are
  // declared and destroyed in reverse, so the world also outlives the environment that points to
  // it.
  OVTestWorld world_;
  OVScopedEnv env_{{{"HOME", world_.home},
                    {"ORVANTA_LOCAL_ROOT", world_.localRoot},
                    {"ORVANTA_SHARED_ROOT", world_.sharedRoot},
                    {"ORVANTA_NO_CACHE", std::nullopt}}};
  OVReviewStore store_;
};

// Each case fills both layers with the log as it was, makes one change to the files, and expects
// both layers to give the new log. The shared root is then put back, so that one case's change to
// it doesn't reach the next.
TEST_P(EventCache, ChangesToTheLogAreSeen) {
  struct Case {
    const char* name;
    std::function<void(EventCache&)> change;
  };
  const std::vector<Case> cases = {
      {"file added",
       [](EventCache& t) {
         // The newest file holds the oldest record: its time is before the others', so its place
         // in time is at the front and not after the records already known.
         t.world_.writeJSON(t.event("e5"), record("e5", "2024-04-30T00:00:00.000Z", "excluded"));
       }},
      {"file removed", [](EventCache& t) { fs::remove(t.event("b2")); }},
      {"replaced under the same name (new inode)",
       [](EventCache& t) {
         // The record's id is "zz" while its file ends up as a1.json, so the entry for that name
         // must change its inode, its record and the tie between name and id.
         t.world_.writeJSON(t.event("tmp"), record("zz", "2024-05-02T00:00:00.000Z", "included"));
         fs::rename(t.event("tmp"), t.event("a1"));
       }},
      {"rewritten in place (same inode, new content and time)",
       [](EventCache& t) {
         const std::string bytes =
             OVSerializeJSON(record("a1", "2024-06-01T09:00:00.000Z", "reviewed"));
         // Opening with O_TRUNC empties the file but keeps its inode, unlike the rename in the
         // case before. The old content is gone before the new bytes are written.
         int fd = ::open(t.event("a1").c_str(), O_WRONLY | O_TRUNC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
         ::close(fd);
       }},
      {"truncated to 0 bytes", [](EventCache& t) { fs::resize_file(t.event("c3"), 0); }},
      {"a broken file mended",
       [](EventCache& t) {
         // An entry known to hold no record must become one that does. The id "f6" also differs
         // from the file's name.
         t.world_.writeJSON(t.world_.eventsRoot + "/broken.json",
                            record("f6", "2024-05-01T10:00:00.000Z", "excluded"));
       }},
      // Root reads it all the same; as another user the read skips it. Either way the cached
      // read must agree with the cache-free one, which the change time guarantees.
      {"made unreadable", [](EventCache& t) { ::chmod(t.event("b2").c_str(), 0); }},
      {"the same record in the outbox and the events folder",
       [](EventCache& t) {
         // Time and type differ from those of the d4 that writeSmallLog wrote, so the text shows
         // which of the two a read has taken.
         t.world_.writeJSON(t.event("d4"), record("d4", "2024-04-01T00:00:00.000Z", "reviewed"));
       }},
      {"a record repeated under another name",
       [](EventCache& t) {
         // Two files now carry the id b2 with different times and types. The cached reads must
         // settle on the same one as the read without the cache.
         t.world_.writeJSON(t.world_.eventsRoot + "/copy.json",
                            record("b2", "2024-05-03T00:00:00.000Z", "reviewed"));
       }},
      {"events folder replaced by another folder",
       [](EventCache& t) {
         // The old folder is moved aside and not deleted: while it exists its inode number can't
         // be given to the new folder, so the same path surely leads to a different inode.
         fs::rename(t.world_.eventsRoot, t.world_.eventsRoot + ".old");
         fs::create_directories(t.world_.eventsRoot);
         t.world_.writeJSON(t.event("g7"), record("g7", "2024-05-01T11:00:00.000Z", "reviewed"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The restored files of the previous case are copies under the same names, so this case must
    // not start with entries kept from it.
    OVForgetEventLogMemory();
    // Copying onto a folder that already holds these files would fail; removing one that isn't
    // there does nothing.
    fs::remove_all(world_.root + "/saved");
    fs::copy(world_.sharedRoot, world_.root + "/saved", fs::copy_options::recursive);
    // This read is what fills memory and cache file with the old state. Without it the change
    // would meet an empty cache and the case would prove nothing.
    expectSameAsCacheFree(std::string("before: ") + c.name);
    c.change(*this);
    expectSameAsCacheFree(c.name);
    // A folder can't be renamed onto one that still has files in it, so the changed root has to go
    // first.
    fs::remove_all(world_.sharedRoot);
    fs::rename(world_.root + "/saved", world_.sharedRoot);
  }
}

TEST_P(EventCache, FileRewrittenWithinOneTickIsReadAgain) {
  // The default window: a file whose times are as recent as the read is never trusted yet, so a
  // same-size rewrite that kept its modification time is still seen.
  OVSetEventCacheRacyWindow(2'000'000'000);
  // Reads and caches a1 right after it was written, well inside the window, so its entry must not
  // count as settled.
  EXPECT_EQ(cachedInMemory(), cacheFree());
  struct stat before {};
  ASSERT_EQ(::stat(event("a1").c_str(), &before), 0);
  // "included" and "reviewed" both have eight letters, so changing the type alone leaves the
  // file's size as it was.
  const std::string bytes = OVSerializeJSON(record("a1", "2024-05-01T09:00:00.000Z", "included"));
  const std::string old = world_.readFile(event("a1"));
  ASSERT_EQ(bytes.size(), old.size()) << "the rewrite keeps the size";
  int fd = ::open(event("a1").c_str(), O_WRONLY);
  // Overwrites from the start without truncating, so inode and size stay as they were throughout.
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
  // Access and modification times can be put back, the change time cannot. But it may still fall
  // in the same clock tick as before, and then no stat value shows the rewrite.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ::futimens(fd, times);
  ::close(fd);
  expectSameAsCacheFree("same size, same modification time");
}

TEST_P(EventCache, SettledFileRewrittenInPlaceIsReadAgain) {
  // With no racy window every entry is trusted at once, so only the stat data can tell: a
  // same-size rewrite with its modification time put back differs in the change time alone.
  EXPECT_EQ(cachedInMemory(), cacheFree());
  // Taken before the rewrite: it supplies the times to put back and the values the new stat data
  // are compared with.
  struct stat before {};
  ASSERT_EQ(::stat(event("a1").c_str(), &before), 0);
  const std::string bytes = OVSerializeJSON(record("a1", "2024-05-01T09:00:00.000Z", "included"));
  ASSERT_EQ(bytes.size(), world_.readFile(event("a1")).size()) << "the rewrite keeps the size";
  int fd = ::open(event("a1").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  struct stat after {};
  // The kernel stamps the change time from a coarse clock: restore the times until it shows.
  do {
    // Each call sets the same modification time but has the kernel stamp a new change time. The
    // loop goes on while both seconds and nanoseconds equal the old ones, so it ends at the first
    // visible tick.
    ASSERT_EQ(::futimens(fd, times), 0);
    ASSERT_EQ(::fstat(fd, &after), 0);
  } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
           after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
  ::close(fd);
  // Makes sure of the premise: inode, size and modification time are as before, which leaves the
  // change time as the only part of the stat digest that can differ.
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  expectSameAsCacheFree("same inode, size and modification time; new change time");
}

// Spoils the cache file in one way after another and expects the log to read as it does without a
// cache. These changes leave the stored checksum as it was; damage with a matching checksum is
// left to ResealedCache.
TEST_P(EventCache, DamagedCacheFilesAreIgnored) {
  const std::string truth = cacheFree();
  ASSERT_EQ(cachedFromFile(), truth);
  // The sound file as the read above wrote it. Each damaged version is cut or altered from this
  // copy and not from the last damaged one.
  const std::string good = world_.readFile(cacheFile());
  ASSERT_GT(good.size(), 32u);

  // Each step leaves the cache file as the damage made it, reads with nothing in memory, and drops
  // the memory again. The labels name the step, as several hundred may run in one test.
  auto check = [&](const std::string& label, const std::function<void()> damage) {
    damage();
    EXPECT_EQ(cachedFromFile(), truth) << label;
    OVForgetEventLogMemory();
  };
  check("missing", [&] { fs::remove(cacheFile()); });
  check("empty", [&] { world_.writeFile(cacheFile(), ""); });
  // Stops one byte short of the full size, so each length tried is really a cut: within the
  // header, at its end and inside the payload.
  for (std::size_t length = 0; length < good.size(); ++length) {
    check("truncated to " + std::to_string(length),
          [&] { world_.writeFile(cacheFile(), good.substr(0, length)); });
  }
  // Every byte of the header, and bytes all through the payload.
  for (std::size_t at = 0; at < good.size(); at += at < 32 ? 1 : 5) {
    std::string flipped = good;
    // The exclusive or always changes the byte. Past the header the steps of 5 move through the
    // bits as well: byte 32 has bit 0 flipped, byte 37 bit 5, byte 42 bit 2 and byte 47 bit 7.
    flipped[at] = char(flipped[at] ^ (1 << (at % 8)));
    check("byte " + std::to_string(at) + " flipped",
          [&] { world_.writeFile(cacheFile(), flipped); });
  }
  std::string older = good;
  // The checksum covers the payload alone, so it still matches here, and only a look at the
  // version can refuse the file.
  older[8] = char(older[8] - 1);  // the format version
  check("older format version", [&] { world_.writeFile(cacheFile(), older); });
  // Far longer than the header, so it can't be turned down for being too short.
  check("a foreign file", [&] { world_.writeFile(cacheFile(), std::string(4096, 'x')); });
  check("a folder in its place", [&] {
    // A folder can't be created where a file stands. The one inside makes it non-empty, so neither
    // a plain remove nor a rename of a file onto it can clear it away.
    fs::remove(cacheFile());
    fs::create_directories(cacheFile() + "/inner");
  });
  // The folder has another inside it, for which a plain remove would fail.
  fs::remove_all(cacheFile());
  // Opening a FIFO to read normally waits for a writer, and none comes here: a read that did so
  // would hang the test instead of failing it.
  check("a FIFO in its place", [&] { ASSERT_EQ(::mkfifo(cacheFile().c_str(), 0600), 0); });
  fs::remove(cacheFile());
  check("a link in its place", [&] {
    // The link leads to a sound cache, so the log must come out right whether the link is followed
    // or refused.
    world_.writeFile(world_.root + "/elsewhere", good);
    fs::create_symlink(world_.root + "/elsewhere", cacheFile());
  });
  // Removes the link itself, not the file it leads to.
  fs::remove(cacheFile());
  // Every damaged file was replaced by a sound one again.
  check("rebuilt", [] {});
  // The size is enough here, since the checks above have compared what the file yields: the new
  // file must hold as much as the first one did.
  EXPECT_EQ(world_.readFile(cacheFile()).size(), good.size());
}

TEST_P(EventCache, UnwritableLocationStillReads) {
  // A folder where the cache file goes makes every write fail, as a read-only local root does
  // (tests run as root, for whom a read-only mode does not stop writes).
  fs::create_directories(cacheFile());
  const std::string truth = cacheFree();
  EXPECT_EQ(cachedInMemory(), truth);
  EXPECT_EQ(cachedFromFile(), truth);
  // Added after saves have failed, so the reads must notice a new file with no cache file to help
  // them.
  world_.writeJSON(event("h8"), record("h8", "2024-05-01T12:00:00.000Z", "reviewed"));
  EXPECT_EQ(cachedInMemory(), cacheFree());
  // A failed save must leave what stands in its way untouched.
  EXPECT_TRUE(fs::is_directory(cacheFile()));
}

// Six processes read the log and may write the same cache file at once. Each must succeed, and the
// file left must give the whole log.
TEST_P(EventCache, CommandsUpdatingAtOnceLeaveASoundCache) {
  // The many records share one timestamp, so the order among them can't come from the time and has
  // to be settled in the same way with and without the cache.
  for (int i = 0; i < 200; ++i) {
    world_.writeJSON(event("m" + std::to_string(i)),
                     record("m" + std::to_string(i), "2024-05-02T00:00:00.000Z", "reviewed"));
  }
  std::vector<pid_t> children;
  // The children are all started before the first is waited for, so that their runs can overlap.
  for (int i = 0; i < 6; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      // A successful execl doesn't return. If it fails, _exit ends the child at once, without
      // running the test program's own cleanup a second time, and the status 127 fails the check
      // below.
      const std::string path = OVOrvantaPath();
      ::execl(path.c_str(), path.c_str(), "sync-status", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status has a meaning only if the child ended by itself, so that is asked first; a
    // child killed by a signal fails too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The file left is one whole cache: read alone, it gives the log as it is.
  const std::string truth = cacheFree();
  OVForgetEventLogMemory();
  ::chmod(world_.eventsRoot.c_str(), 0755);
  EXPECT_EQ(cachedFromFile(), truth);
  // A process that writes under a temporary name must not leave it behind, even when another one
  // was writing at the same time.
  for (const std::string& name : world_.namesIn(world_.localRoot)) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

// CacheDamage that keeps the checksum: the file is resealed after each change, so only the loader's
// own checks stand between it and the readers.
struct Layout {
  std::size_t table;       // file offset of the table of repeated texts (its count first)
  std::size_t order;       // file offset of the first index of the log order
  std::size_t orderCount;  // records in the order
};

// One way to spoil the file's bytes in memory. `apply` need not care about the checksum, which the
// test sets anew afterwards.
struct CacheDamage {
  const char* name;
  std::function<void(std::string& file, const Layout& at)> apply;
  friend void PrintTo(const CacheDamage& damage, std::ostream* out) { *out << damage.name; }
};

// Where the payload starts. The header words used here are the version at 8, the table's offset at
// 12, the payload's size at 16 and its checksum at 24, whose 8 bytes end at 32.
constexpr std::size_t kHeader = 32;

// Overwrites four bytes in place and in the machine's byte order, leaving the file's length alone.
// A failed assertion leaves only this function: the test is marked as failed but goes on.
void putWord(std::string& file, std::size_t at, uint32_t value) {
  ASSERT_LE(at + 4, file.size());
  std::memcpy(file.data() + at, &value, 4);
}

// Copied out, because a string's bytes need not be aligned for a 32-bit read. The offset isn't
// checked, so the caller must keep it at least 4 bytes from the end.
uint32_t wordAt(const std::string& file, std::size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, file.data() + at, 4);
  return value;
}

// Where the characters of `text` stand in the file (its length word is the 4 bytes before).
std::size_t textAt(const std::string& file, const std::string& text) {
  // Finds the first occurrence only, so a text searched for should be one whose first place in the
  // file is the one meant.
  const std::size_t at = file.find(text);
  // The assertions that return at once can't be used in a function that returns a value, so this
  // one only records the failure.
  EXPECT_NE(at, std::string::npos) << text;
  return at == std::string::npos ? 0 : at;
}

// Call it after the last change to the payload. The header's other words aren't covered by the
// checksum, so a change to one of them stands as it is.
void reseal(std::string& file) {
  const uint64_t payloadSize = file.size() - kHeader;
  const uint64_t checksum = XXH3_64bits(file.data() + kHeader, payloadSize);
  std::memcpy(file.data() + 16, &payloadSize, 8);
  std::memcpy(file.data() + 24, &checksum, 8);
}

// Each damage gets a fresh world and a fresh cache file, with records kept in memory and no racy
// window. Here c3 carries a first due date, where EventCache gives it a target id.
class ResealedCache : public ::testing::TestWithParam<CacheDamage> {
 public:
  ResealedCache() {
    OVKeepEventLogInMemory(true);
    OVForgetEventLogMemory();
    OVSetEventCacheRacyWindow(0);
    writeSmallLog(world_, record("c3", "2024-05-01T09:02:00.000Z", "project_discovered",
                                 {{"first_due_at", "2024-05-08T09:00:00.000Z"}}));
  }
  ~ResealedCache() override {
    OVForgetEventLogMemory();
    OVSetEventCacheRacyWindow(2'000'000'000);
  }

  std::string read() { return describe(store_.allEvents(nullptr)); }

  OVTestWorld world_;
  OVScopedEnv env_{{{"HOME", world_.home},
                    {"ORVANTA_LOCAL_ROOT", world_.localRoot},
                    {"ORVANTA_SHARED_ROOT", world_.sharedRoot},
                    {"ORVANTA_NO_CACHE", std::nullopt}}};
  OVReviewStore store_;
};

// Writes a sound cache, spoils it under a valid checksum, and expects the next read to refuse it,
// give the true log and write a sound file again.
TEST_P(ResealedCache, ReadsAsWithoutCacheAndIsRewritten) {
  // Declared outside the block, whose end lifts the ban on the cache before the next read.
  std::string truth;
  {
    OVScopedEnv off(std::map<std::string, std::optional<std::string>>{{"ORVANTA_NO_CACHE", "1"}});
    truth = read();
  }
  ASSERT_EQ(read(), truth);  // writes the cache
  const std::string path = OVEventCachePath();
  std::string file = world_.readFile(path);
  ASSERT_GT(file.size(), kHeader);
  Layout at{};
  // The header stores the table's offset from the start of the payload. With 400 stored there, the
  // table is at 432 in the file, the four order indexes start at 416 and their count is at 412.
  at.table = kHeader + wordAt(file, 12);
  at.orderCount = 4;  // a1, b2, c3 and d4
  at.order = at.table - 4 * at.orderCount;
  // The offsets are worked out backwards from the table. If this word isn't the count, the layout
  // has changed and the damages would hit other bytes than they mean to.
  ASSERT_EQ(wordAt(file, at.order - 4), at.orderCount) << "the order's count";
  GetParam().apply(file, at);
  // Comes after the damage and before the write, otherwise the checksum would refuse the file and
  // the checks behind it would never be reached.
  reseal(file);
  world_.writeFile(path, file);

  // Without this the records still in memory could answer, and the damaged file might not be
  // opened at all.
  OVForgetEventLogMemory();
  EXPECT_EQ(read(), truth) << "read through the damaged file";
  // Shows that refusing the file left nothing of it in memory.
  EXPECT_EQ(read(), truth) << "read again in the same process";
  // The damaged file was replaced by a sound one, which a new process reads as it is.
  EXPECT_NE(world_.readFile(path), file);
  OVForgetEventLogMemory();
  EXPECT_EQ(read(), truth) << "read through the rewritten file";
}

INSTANTIATE_TEST_SUITE_P(Damages, ResealedCache,
                         ::
                             testing::Values(CacheDamage{"OrderIndexPastTheEnd",
                                                         [](std::string& f, const Layout& at) {
                                                           // The five entries have indexes 0 to 4. If 6 were
                                                           // let through, entryAt and recordAt would reach past
                                                           // the end of the folder's list.
                                                           putWord(f, at.order, 6);
                                                         }},
                                             CacheDamage{
                                                 "OrderIndexAtTheEnd",
                                                 [](std::string& f, const Layout& at) {
                                                   // Five entries: index 5 is the first past
                                                   // them. Last in the order, so that only the
                                                   // bound can refuse it.
                                                   putWord(f, at.order + 4 * (at.orderCount - 1),
                                                           5);
                                                 }},
                                             CacheDamage{"OrderIndexAllOnes",
                                                         [](std::string& f, const Layout& at) {
                                                           // The largest 32-bit value: adding 1 to it in 32
                                                           // bits gives 0, so a bound that is checked on the
                                                           // sum would let it pass.
                                                           putWord(f, at.order + 4, 0xFFFFFFFF);
                                                         }},
                                             CacheDamage{
                                                 "OrderIndexOfANonEvent",
                                                 [](std::string& f, const Layout& at) {
                                                   // Five entries (the flush has moved d4 into
                                                   // the events folder), four records: the index
                                                   // missing from the order is broken.json's.
                                                   uint32_t missing = 0;
                                                   for (uint32_t index = 0; index < 5; ++index) {
                                                     bool listed = false;
                                                     for (std::size_t k = 0; k < at.orderCount;
                                                          ++k) {
                                                       // Looks for this index among the four in the order;
                                                       // after the loop over all five, the one never found
                                                       // is left in `missing`.
                                                       listed =
                                                           listed ||
                                                           wordAt(f, at.order + 4 * k) == index;
                                                     }
                                                     if (!listed) missing = index;
                                                   }
                                                   // The index is within bounds and occurs once, so
                                                   // only the entry's lack of a record speaks against
                                                   // it.
                                                   putWord(f, at.order + 4 * (at.orderCount - 1),
                                                           missing);
                                                 }},
                                             CacheDamage{"OrderRepeatsARecord",
                                                         [](std::string& f, const Layout& at) {
                                                           // The count stays right and both indexes are valid,
                                                           // but one record is listed twice and another not at
                                                           // all.
                                                           putWord(f, at.order + 4,
                                                                   wordAt(f, at.order));
                                                         }},
                                             CacheDamage{"OrderOutOfPlace",
                                                         [](std::string& f, const Layout& at) {
                                                           // Swaps the first two. Each record is still listed
                                                           // exactly once, so nothing but their sequence is
                                                           // wrong.
                                                           const uint32_t first =
                                                               wordAt(f, at.order);
                                                           putWord(f, at.order,
                                                                   wordAt(f, at.order + 4));
                                                           putWord(f, at.order + 4, first);
                                                         }},
                                             CacheDamage{"OrderCountOneShort",
                                                         [](std::string& f, const Layout& at) {
                                                           // The order would end after three indexes, leaving
                                                           // four bytes between its end and the table.
                                                           putWord(f, at.order - 4,
                                                                   uint32_t(at.orderCount - 1));
                                                         }},
                                             CacheDamage{"OrderCountAllOnes",
                                                         [](std::string& f, const Layout& at) {
                                                           // So many indexes would need nearly 16 GiB. In 32
                                                           // bits, four times the count would wrap to
                                                           // 0xFFFFFFFC.
                                                           putWord(f, at.order - 4, 0xFFFFFFFF);
                                                         }},
                                             CacheDamage{"TableCountAllOnes",
                                                         [](std::string& f, const Layout& at) {
                                                           // A count that must be held against the bytes left
                                                           // in the file before any room is set aside for it.
                                                           putWord(f, at.table, 0xFFFFFFFF);
                                                         }},
                                             CacheDamage{"TableCountOneShort",
                                                         [](std::string& f, const Layout& at) {
                                                           // The table's last text is left over after the ones
                                                           // counted, and a reference to it would be one past
                                                           // the end.
                                                           putWord(f, at.table,
                                                                   wordAt(f, at.table) - 1);
                                                         }},
                                             CacheDamage{"TableOffsetPastTheOrder",
                                                         [](std::string& f, const Layout&) {
                                                           // This word is in the header, outside the checksum.
                                                           // The offset now skips the table's count and points
                                                           // at what follows it.
                                                           putWord(f, 12, wordAt(f, 12) + 4);
                                                         }},
                                             CacheDamage{"TextLengthAllOnes",
                                                         [](std::string& f, const Layout&) {
                                                           // The length is the word just before the characters;
                                                           // adding it to a position can wrap where sizes have
                                                           // 32 bits.
                                                           putWord(
                                                               f,
                                                               textAt(f,
                                                                      "2024-05-01T09:01:00.000Z") -
                                                                   4,
                                                               0xFFFFFFFF);
                                                         }},
                                             CacheDamage{
                                                 "TextLengthOneShort",
                                                 [](std::string& f, const Layout&) {
                                                   // The text has 24 characters. With 23, its last one,
                                                   // the Z, stands where the closing NUL should be.
                                                   putWord(
                                                       f, textAt(f, "2024-05-01T09:01:00.000Z") - 4,
                                                       23);
                                                 }},
                                             CacheDamage{"TextNotUTF8",
                                                         [](std::string& f, const Layout&) {
                                                           // The byte 0xFF occurs nowhere in UTF-8. Length and
                                                           // closing NUL stay right, so only the encoding is
                                                           // wrong.
                                                           f[textAt(f,
                                                                    "2024-05-01T09:01:00.000Z")] =
                                                               char(0xFF);
                                                         }},
                                             CacheDamage{"TableTextNotUTF8",
                                                         [](std::string& f, const Layout&) {
                                                           // 0xC0 can't occur in UTF-8 either, though its bits
                                                           // look like the start of a two-byte character.
                                                           f[textAt(f, "interval_changed")] =
                                                               char(0xC0);
                                                         }},
                                             CacheDamage{
                                                 "TableReferencePastTheTable",
                                                 [](std::string& f, const Layout&) {
                                                   // The event type's reference follows the
                                                   // timestamp (24 characters, a NUL and padding
                                                   // to the next word).
                                                   putWord(
                                                       f,
                                                       textAt(f, "2024-05-01T09:02:00.000Z") + 28,
                                                       0xFFFFFFFF);
                                                 }},
                                             CacheDamage{
                                                 "DetailMaskUnknownBit",
                                                 [](std::string& f, const Layout&) {
                                                   // After the type, device and project
                                                   // references comes the detail's mask.
                                                   const std::size_t mask =
                                                       textAt(f, "2024-05-01T09:01:00.000Z") + 28 +
                                                       12;
                                                   // Sets bit 16 and keeps the others, so the fields
                                                   // the detail really has are still announced.
                                                   putWord(f, mask, wordAt(f, mask) | 0x10000);
                                                 }},
                                             CacheDamage{"EntryCountAllOnes",
                                                         [](std::string& f, const Layout&) {
                                                           // After the outbox's path (padded), its
                                                           // device and inode, the entry count.
                                                           const std::string outbox =
                                                               OVOutboxRoot();
                                                           std::size_t end = textAt(f, outbox) +
                                                                             outbox.size() + 1;
                                                           // Rounds up to a multiple of 4: 41 becomes 44, and
                                                           // 44 stays. Offsets in the file and in the payload
                                                           // round alike, as the header's 32 bytes are such a
                                                           // multiple.
                                                           end = (end + 3) & ~std::size_t{3};
                                                           // Skips 16 bytes, 8 for the device and 8 for the
                                                           // inode.
                                                           putWord(f, end + 16, 0xFFFFFFFF);
                                                         }},
                                             CacheDamage{
                                                 "WordsOfOnesThroughThePayload",
                                                 [](std::string& f, const Layout& at) {
                                                   // Every fifth word up to the order set to
                                                   // 0xFFFFFFFF at once, except the intervals'
                                                   // days: those are data, which any value may hold
                                                   // (a stat digest is data too, but a wrong one
                                                   // only has the file read again).
                                                   std::vector<std::size_t> days;
                                                   // The times of b2, c3 and d4, the records with a
                                                   // detail; a1 has none and so no days to spare.
                                                   for (const char* time :
                                                        {"2024-05-01T09:01:00.000Z",
                                                         "2024-05-01T09:02:00.000Z",
                                                         "2024-05-01T09:03:00.000Z"}) {
                                                     // From the start of the time it is 28 bytes to the
                                                     // references, 12 for the three of them and 4 for the
                                                     // mask, so the days begin 44 bytes on.
                                                     days.push_back(textAt(f, time) + 28 + 12 + 4);
                                                   }
                                                   // Starts at byte 36 and goes on to 56, 76 and so on.
                                                   // The bound keeps it off the order's indexes, though
                                                   // it may reach their count.
                                                   for (std::size_t w = kHeader + 4;
                                                        w + 4 <= at.order; w += 20) {
                                                     if (std::none_of(days.begin(), days.end(),
                                                                      [w](std::size_t d) {
                                                                        // The days take 8 bytes, that is two words, and
                                                                        // neither may be touched.
                                                                        return w >= d && w < d + 8;
                                                                      })) {
                                                       putWord(f, w, 0xFFFFFFFF);
                                                     }
                                                   }
                                                 }}),
                         [](const ::testing::TestParamInfo<CacheDamage>& damage) {
                           return std::string(damage.param.name);
                         });

// Crosses the two ways of keeping records with the two kinds of batching. In batches of two, five
// files are split into 2, 2 and 1.
INSTANTIATE_TEST_SUITE_P(Modes, EventCache,
                         ::testing::Values(Mode{"KeptInMemory", true, 0, 0},
                                           Mode{"HandedOver", false, 0, 0},
                                           Mode{"KeptInMemoryOnThreads", true, 2, 2},
                                           Mode{"HandedOverOnThreads", false, 2, 2}),
                         [](const ::testing::TestParamInfo<Mode>& mode) {
                           return std::string(mode.param.name);
                         });

}  // namespace
