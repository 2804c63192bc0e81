// What the session asks of Things: which project it shows, and showing the next one. Things is
// played by a recorder registered as this world's handler of things: URLs, and by test
// scripts answering which project is visible.
#include <gtest/gtest.h>

#include "tests/session_world.h"

namespace {

class SessionThings : public testing::Test {
 protected:
  void SetUp() override {
    world.setProjectIDs({"A", "B", "C"});
    world.recordThings();
  }
  OVSessionWorld world;
};

TEST_F(SessionThings, EachStepShowsTheProjectThatIsNowCurrent) {
  world.ok({"start"});
  EXPECT_EQ(world.opened(1), (std::vector<std::string>{OVShowURL("A")}));

  world.setVisibleScript(R"({"url": "things:///show?id=A", "title": "ignored"})");
  EXPECT_EQ(world.ok({"mark-current"})["reviewed_project_id"], "A");
  EXPECT_TRUE(world.visibleScriptRan());
  EXPECT_EQ(world.opened(2).back(), OVShowURL("B"));

  world.ok({"skip"});  // C, B
  EXPECT_EQ(world.opened(3).back(), OVShowURL("C"));

  world.ok({"undo"});  // A, C, B
  EXPECT_EQ(world.opened(4).back(), OVShowURL("A"));

  world.ok({"stop"});
  OVRunResult open = world.orvanta({"open-current"});
  EXPECT_EQ(open.status, 0);
  EXPECT_EQ(open.json, (Json{{"ok", true}}));
  EXPECT_EQ(world.opened(5).back(), OVShowURL("A"));

  // Nothing else was asked of Things: stop and current show nothing.
  world.ok({"current"});
  EXPECT_EQ(world.opened(6, std::chrono::milliseconds(500)).size(), 5u);
}

TEST_F(SessionThings, NothingIsShownWhenTheQueueEnds) {
  world.setProjectIDs({"A"});
  world.ok({"start"});
  ASSERT_EQ(world.opened(1).size(), 1u);
  world.ok({"mark-current", "--no-verify"});
  world.setProjectIDs({});
  world.ok({"start", "--refresh"});
  EXPECT_EQ(world.opened(2, std::chrono::milliseconds(500)).size(), 1u);
}

TEST_F(SessionThings, SkippingTheOnlyProjectShowsItAgain) {
  world.setProjectIDs({"A"});
  world.ok({"start"});
  world.ok({"skip"});
  EXPECT_EQ(world.opened(2), (std::vector<std::string>{OVShowURL("A"), OVShowURL("A")}));
}

TEST_F(SessionThings, UndoShowsTheUndoneProjectEvenWhenItIsNotAtTheHead) {
  world.writeSession(
      Json{{"queue", {"B", "A"}}, {"last_review_event_id", "e1"}, {"last_review_project_id", "A"}});
  world.ok({"undo"});
  EXPECT_EQ(world.opened(1), (std::vector<std::string>{OVShowURL("A")}));
}

TEST_F(SessionThings, ARefusedShowIsNotAFailureOfTheWalk) {
  world.ok({"start"});
  // No handler any more: the system refuses every things: URL.
  std::remove((world.home + "/.config/mimeapps.list").c_str());
  std::remove((world.home + "/.local/share/applications/orvanta-test-things.desktop").c_str());
  EXPECT_EQ(world.ok({"skip"})["current"]["id"], "B");
  EXPECT_EQ(world.ok({"mark-current", "--no-verify"})["current"]["id"], "C");
  EXPECT_EQ(world.ok({"undo"})["current"]["id"], "B");
  EXPECT_EQ(world.ok({"start", "--refresh"})["current"]["id"], "A");
  OVRunResult open = world.orvanta({"open-current"});
  EXPECT_EQ(open.status, 1);
  EXPECT_EQ(open.json,
            (Json{{"ok", false}, {"error", "Could not open the review project in Things."}}));
}

}  // namespace
