#include "things/visible_project.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "store/store.h"
#include "tests/support/world.h"

namespace {

using OVEnv = std::map<std::string, std::optional<std::string>>;

// Code 99 stands for "nobody wrote here": a call that set or cleared the error would change it,
// which a default-constructed error might not reveal.
const OVStoreError kVisibleUntouched{"sentinel", 99, "untouched"};

TEST(ProjectIDFromThingsURL, FirstIdItemDecidesElseTextAfterIdEquals) {
  struct Case {
    std::string url;
    std::optional<std::string> id;
  };
  // An empty string and nullopt are different results: "?id=" carries an empty ID, while "?id"
  // carries none.
  const Case cases[] = {
      {"things:///show?id=ABC", "ABC"},
      {"things:///show?x=1&id=ABC", "ABC"},
      {"things:///show?id=ABC&x=1", "ABC"},
      {"things:///show?id=ABC#part", "ABC"},
      {"things:///show?id=A&id=B", "A"},
      {"things:///show?i%64=ABC", "ABC"},
      // Values are percent-decoded; "+" is not a space in a URL query.
      {"things:///show?id=a%20b%26c%3Dd", "a b&c=d"},
      {"things:///show?id=a+b", "a+b"},
      {"things:///show?id=%C3%A9t%C3%A9", "été"},
      {"things:///show?id=", ""},
      // An id item without a value, or one that does not decode to text, names no project.
      {"things:///show?id", std::nullopt},
      {"things:///show?id&id=B", std::nullopt},
      {"things:///show?id=%FF", std::nullopt},
      {"things:///show?id=a%00b", std::nullopt},
      // Not a URL: the text after the first "id=", unchanged.
      {"id=ABC&x=1", "ABC&x=1"},
      {"things:///show?id=a%zz&x=1", "a%zz&x=1"},
      {"show id=a%20b", "a%20b"},
      // Neither.
      {"things:///show", std::nullopt},
      {"things:///show?ID=ABC", std::nullopt},
      {"no identifier here", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OVProjectIDFromThingsURL(c.url), c.id) << "url: " << c.url;
  }
}

TEST(ThingsShowURL, EncodesEverythingThatCouldChangeTheIdItem) {
  struct Case {
    std::string id;
    std::string url;
  };
  // The case with an embedded NUL passes its length, 5, because a plain literal would be cut to
  // "a" when converted to std::string.
  const Case cases[] = {
      {"ABC-123", "things:///show?id=ABC-123"},
      {"a b", "things:///show?id=a%20b"},
      {"a&x=1", "things:///show?id=a%26x%3D1"},
      {"a+b;c", "things:///show?id=a%2Bb%3Bc"},
      {"#top", "things:///show?id=%23top"},
      {"100%", "things:///show?id=100%25"},
      {"été", "things:///show?id=%C3%A9t%C3%A9"},
      {"-x", "things:///show?id=-x"},
      {"._~!$'()*,:@/?", "things:///show?id=._~!$'()*,:@/?"},
      {"\"<>\\^`{|}[]", "things:///show?id=%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
      {std::string("a\0b\x7f\xff", 5), "things:///show?id=a%00b%7F%FF"},
      {"", "things:///show?id="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string url = OVThingsShowURL(c.id);
    EXPECT_EQ(url, c.url);
    // The URL always begins with its scheme, so no opener can take it for an option.
    EXPECT_EQ(url.rfind("things:", 0), 0u);
  }
  // Every identifier that is text comes back unchanged from its own show URL.
  for (const Case& c : cases) {
    // These IDs are encoded as %00 and %FF, which the reader rejects, so they cannot make the
    // round trip. The empty ID can, and is checked.
    if (c.id.find('\0') != std::string::npos || c.id.find('\xff') != std::string::npos) continue;
    EXPECT_EQ(OVProjectIDFromThingsURL(OVThingsShowURL(c.id)), c.id);
  }
}

class VisibleProject : public ::testing::Test {
 protected:
  void answer(const Json& printed) const {
    // The inner dump makes the JSON text and the outer one quotes it as a string literal for the
    // script, so {"url":""} is written as "{\"url\":\"\"}".
    world.writeFile(scripts + "/current-things-project.js",
                    "process.stdout.write(" + Json(printed.dump()).dump() + ");\n");
  }

  // Declaration order matters: scripts and env are initialised from world, so world must come
  // first. Destruction runs in reverse, so env ends while world still exists.
  OVTestWorld world;
  std::string scripts = world.root + "/scripts";
  // The pinned ID is nullopt rather than "", because an empty pin still counts as a pin and would
  // keep the script from deciding the answer.
  OVScopedEnv env{{{"ORVANTA_LOCAL_ROOT", world.localRoot},
                   {"ORVANTA_SHARED_ROOT", world.sharedRoot},
                   {"ORVANTA_RESOURCE_ROOT", scripts},
                   {"ORVANTA_VISIBLE_PROJECT_ID", std::nullopt},
                   {"ORVANTA_NO_OPEN", std::nullopt}}};
};

TEST_F(VisibleProject, PinnedIdIsReturnedWithoutRunningTheScript) {
  // If the store ran this script, it would exit with code 1 and the lookup would fail, so a pinned
  // result shows that it was bypassed.
  world.writeFile(scripts + "/current-things-project.js",
                  "process.stderr.write('must not run'); process.exitCode = 1;");
  // The empty and the padded values must come back exactly as given, neither trimmed nor treated
  // as missing.
  for (const char* pinned : {"", "P-1", " spaced "}) {
    SCOPED_TRACE(pinned);
    OVScopedEnv pin(OVEnv{{"ORVANTA_VISIBLE_PROJECT_ID", pinned}});
    OVReviewStore store;
    OVStoreError error = kVisibleUntouched;
    EXPECT_EQ(store.visibleProjectID(&error), pinned);
    EXPECT_EQ(error.code, kVisibleUntouched.code);
  }
}

TEST_F(VisibleProject, IdComesFromTheUrlTheScriptPrints) {
  struct Case {
    Json printed;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {{{"url", "things:///show?id=ABC"}, {"title", "ignored"}}, "ABC"},
      {{{"url", "things:///show?id=a%20b%26c"}}, "a b&c"},
      {{{"url", "things:///show?x=1"}}, std::nullopt},
      {{{"url", ""}}, std::nullopt},
      {{{"url", 5}}, std::nullopt},
      {{{"url", {"things:///show?id=ABC"}}}, std::nullopt},
      {Json::object(), std::nullopt},
  };
  // One store serves all the cases while answer() rewrites the script before each, so a store that
  // remembered its first result would fail from the second case on.
  OVReviewStore store;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed.dump());
    answer(c.printed);
    OVStoreError error = kVisibleUntouched;
    EXPECT_EQ(store.visibleProjectID(&error), c.id);
    // Holds for the cases without an ID too: an answer that names no project is a valid result,
    // not an error.
    EXPECT_EQ(error.code, kVisibleUntouched.code);
  }
}

TEST_F(VisibleProject, FailingScriptPassesItsErrorOn) {
  // The script's message ends in a newline that the expected error text lacks, so the check also
  // covers its removal.
  world.writeFile(scripts + "/current-things-project.js",
                  "process.stderr.write('Things is not running.\\n'); process.exitCode = 1;");
  OVReviewStore store;
  OVStoreError error;
  EXPECT_FALSE(store.visibleProjectID(&error));
  EXPECT_EQ(error.code, kOVErrorScriptFailed);
  EXPECT_EQ(error.message, "Things is not running.");
}

// With no program on PATH that could open a URL, every attempt to open is refused.
TEST_F(VisibleProject, OpenReportsRefusalOnlyThroughAGivenErrorAndNoOpenSkipsIt) {
  // Stays in scope for the whole test, so the successes in the loop below cannot come from a real
  // opener.
  OVScopedEnv noOpener(OVEnv{{"PATH", world.root + "/empty"}});
  OVReviewStore store;
  OVStoreError error;
  EXPECT_FALSE(store.openProjectID("P1", &error));
  EXPECT_EQ(error.domain, kOVAppID);
  EXPECT_EQ(error.code, kOVErrorOpenFailed);
  EXPECT_EQ(error.message, "Could not open the review project in Things.");
  // The same refusal with a null error must still return false without writing through the
  // pointer.
  EXPECT_FALSE(store.openProjectID("P1", nullptr));

  // The variable counts as soon as it is set, even to an empty string. Opening then reports
  // success and leaves the error alone, although nothing could have been opened.
  for (const char* value : {"", "1"}) {
    OVScopedEnv noOpen(OVEnv{{"ORVANTA_NO_OPEN", value}});
    OVStoreError untouched = kVisibleUntouched;
    EXPECT_TRUE(store.openProjectID("P1", &untouched));
    EXPECT_EQ(untouched.code, kVisibleUntouched.code);
  }
}

}  // namespace
