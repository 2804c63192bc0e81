// The session record as read from disk, the queue item of the current project and the three
// kinds of session response, called in-process.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "store/store.h"
#include "tests/support/world.h"

namespace {

// The children and the creation date are fixed, so two calls with the same id give equal projects
// and therefore comparable health input.
Json project(const std::string& id) {
  return Json{{"id", id},
              {"name", "Project " + id},
              {"children", Json::array({{{"status", "open"}}})},
              {"creation_date", "2024-05-01T00:00:00Z"}};
}

// Builds the event in memory only; nothing reaches the log. All events share one timestamp.
OVEvent event(const std::string& id, const std::string& type, const std::string& projectID,
              OVEventDetail detail = {}) {
  OVEvent record;
  record.eventID = id;
  record.eventType = type;
  record.timestamp = "2024-05-02T00:00:00.000Z";
  record.projectID = projectID;
  record.detail = std::make_shared<OVEventDetail>(std::move(detail));
  return record;
}

// Members are initialised in declaration order, so the environment is set from the world before
// the store exists; destruction runs the other way round. Reordering them would let the store
// start with the wrong roots.
class SessionRecord : public testing::Test {
 protected:
  SessionRecord() : env_(world_.env) {}
  OVTestWorld world_;
  OVScopedEnv env_;
  OVReviewStore store_;  // created once the roots point into the world
};

TEST_F(SessionRecord, DamagedOrForeignFilesReadAsAnEmptyRecord) {
  const std::string path = world_.localRoot + "/session.json";
  // Covers an empty file, text that is not JSON, valid JSON of every kind except an object or a
  // boolean, and an object cut off midway.
  for (const char* bytes : {"", "not json", "[1, 2]", "\"text\"", "42", "null", "{\"a\":"}) {
    SCOPED_TRACE(bytes);
    world_.writeFile(path, bytes);
    EXPECT_EQ(store_.readSession(), Json::object());
  }
  std::filesystem::remove(path);
  EXPECT_EQ(store_.readSession(), Json::object());
  // A directory at the path stands for a file that exists but cannot be read as one. It has to be
  // removed again before writeSession can put a file there.
  std::filesystem::create_directory(path);
  EXPECT_EQ(store_.readSession(), Json::object());
  std::filesystem::remove(path);

  // The number in the queue, the unknown member and the nested null must all survive the round
  // trip: reading checks only that the record is an object and does not filter its members.
  const Json record = {{"queue", {"A", 3}}, {"active", true}, {"unknown", {{"x", nullptr}}}};
  OVStoreError error;
  ASSERT_TRUE(store_.writeSession(record, &error)) << error.message;
  EXPECT_EQ(store_.readSession(), record);
}

TEST_F(SessionRecord, ItemForIDPrefersTheDueItemThenBuildsTheShortRecord) {
  // "A" is also in the snapshot under another name, so the name and the extra member reveal which
  // source was used.
  const Json due = Json::array({{{"id", "A"}, {"name", "from the due list"}, {"extra", 1}}});
  const Json snapshot = {
      {"projects", {project("A"), {{"id", "B"}}, project("C"), {{"id", "D"}, {"name", ""}}}}};
  OVEventDetail interval;
  interval.days = 30;
  OVEventDetail category;
  category.category = "health";
  const OVEventList events = {event("e1", "interval_changed", "C", interval),
                              event("e2", "category_confirmed", "C", category)};

  EXPECT_EQ(store_.itemForID("A", due, snapshot, events), due[0]);
  // "B" has neither a name nor events, so every default of the short record shows: the untitled
  // name, 7 days and a null category.
  std::optional<Json> untitled = store_.itemForID("B", due, snapshot, events);
  ASSERT_TRUE(untitled);
  EXPECT_EQ((*untitled)["name"], "Untitled Project");
  EXPECT_EQ((*untitled)["interval_days"], 7);
  EXPECT_EQ((*untitled)["category"], nullptr);
  EXPECT_EQ((*untitled)["health"], store_.healthForProject({{"id", "B"}}, Json::object()));
  // The short record has exactly id, name, interval_days, category and health; a new member must
  // be added here too.
  EXPECT_EQ(untitled->size(), 5u);

  // The expected health is computed from an empty state, so this also pins that the interval and
  // category events leave the health of this project unchanged.
  std::optional<Json> configured = store_.itemForID("C", due, snapshot, events);
  ASSERT_TRUE(configured);
  EXPECT_EQ(*configured, (Json{{"id", "C"},
                               {"name", "Project C"},
                               {"interval_days", 30},
                               {"category", "health"},
                               {"health", store_.healthForProject(project("C"), Json::object())}}));
  // An empty name is still a present text, so the untitled fallback does not apply.
  EXPECT_EQ((*store_.itemForID("D", due, snapshot, events))["name"], "");

  EXPECT_FALSE(store_.itemForID("E", due, snapshot, events));
  EXPECT_FALSE(store_.itemForID("a", due, snapshot, events));  // exact text only
  // With neither a due list nor a project list to search, the lookup ends without a result instead
  // of throwing.
  EXPECT_FALSE(store_.itemForID("A", "not a list", {{"projects", "none"}}, events));
  // The snapshot holds a project whose id is empty and would match by text; the early return for
  // an empty id prevents that.
  EXPECT_FALSE(store_.itemForID("", due, {{"projects", {{{"id", ""}}}}}, events));
}

TEST_F(SessionRecord, ResponseCopiesTheStoredActiveForm) {
  world_.writeJSON(world_.localRoot + "/snapshot.json", {{"projects", {project("A")}}});
  // Each pair is the stored value and the one shown. Numbers and booleans pass unchanged, while
  // "yes" and null become false.
  const std::vector<std::pair<Json, Json>> forms = {
      {1, 1}, {0, 0}, {true, true}, {false, false}, {"yes", false}, {nullptr, false}};
  for (const auto& [stored, shown] : forms) {
    SCOPED_TRACE(stored.dump());
    Json response = store_.sessionResponse({{"queue", {"A", "B"}}, {"active", stored}}, nullptr);
    EXPECT_EQ(response["active"], shown);
    // Equality alone is too weak, because JSON numbers of different kinds, such as 1 and 1.0,
    // compare equal.
    EXPECT_EQ(response["active"].type(), shown.type());
    EXPECT_EQ(response["remaining"], 2);
    EXPECT_EQ(response["current"]["id"], "A");
  }
  EXPECT_EQ(store_.sessionResponse({{"queue", {"A"}}}, nullptr)["active"], false);
}

TEST_F(SessionRecord, UnresolvedHeadIsReportedAsActive) {
  // No snapshot stored at all.
  EXPECT_EQ(store_.sessionResponse({{"queue", {"A"}}, {"active", false}}, nullptr),
            (Json{{"ok", true}, {"active", true}, {"remaining", 1}, {"project_id", "A"}}));
  world_.writeFile(world_.localRoot + "/snapshot.json", "{\"projects\": [");
  // A head that is not a text skips the lookup and is returned as it stands, so 7 stays a number.
  EXPECT_EQ(store_.sessionResponse({{"queue", {7, "A"}}}, nullptr),
            (Json{{"ok", true}, {"active", true}, {"remaining", 2}, {"project_id", 7}}));
}

TEST_F(SessionRecord, EmptyOrMissingQueueIsComplete) {
  const Json complete = {
      {"active", false}, {"message", "Review queue is complete."}, {"ok", true}, {"remaining", 0}};
  // The second record has a stored active of 1, which the completed response overrides with false.
  // A queue of the wrong type and a record that is not an object count as empty.
  for (const Json& record : {Json::object(), Json{{"queue", Json::array()}, {"active", 1}},
                             Json{{"queue", "A"}}, Json::array({"A"})}) {
    EXPECT_EQ(store_.sessionResponse(record, nullptr), complete) << record.dump();
  }
}

}  // namespace
