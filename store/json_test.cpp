/*
 * Pins down how the JSON helpers treat input of the wrong form: odd numbers, wrong types, broken
 * text and invalid UTF-8.
 */
#include "store/json.h"

#include <gtest/gtest.h>

#include <limits>

TEST(LenientInteger, ReadsLeadingDecimalNumber) {
  struct Case {
    const char* text;
    int64_t expected;
  };
  // A sign must touch its digits, so "- 5" gives 0, and "0x10" stops after its first 0. Twenty
  // nines exceed 64 bits and are clamped to the limit on their side.
  const Case cases[] = {
      {"14", 14},
      {"14days", 14},
      {"two", 0},
      {"", 0},
      {"  7", 7},
      {"\t\n-3x", -3},
      {"+5", 5},
      {"- 5", 0},
      {"0x10", 0},
      {"3650", 3650},
      {"99999999999999999999", std::numeric_limits<int64_t>::max()},
      {"-99999999999999999999", std::numeric_limits<int64_t>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OVLenientInteger(c.text), c.expected) << "text: \"" << c.text << "\"";
  }
}

TEST(TypedAccessors, WrongTypeReadsAsAbsent) {
  // The braces under "list" build an object, not an array, which is why OVList refuses it and
  // OVObject accepts it.
  Json object = {{"name", 5}, {"flag", "yes"}, {"list", {{"a", 1}}}, {"text", "t"}};
  EXPECT_FALSE(OVText(object, "name"));
  EXPECT_EQ(OVText(object, "text"), "t");
  EXPECT_TRUE(OVBool(object, "flag", true));
  EXPECT_FALSE(OVBool(object, "flag", false));
  EXPECT_EQ(OVList(object, "list"), nullptr);
  EXPECT_NE(OVObject(object, "list"), nullptr);
  EXPECT_FALSE(OVText(Json::array(), "text"));
}

TEST(ParseJSON, ReportsErrorsAndRefusesAbsurdNesting) {
  OVStoreError error;
  EXPECT_FALSE(OVParseJSON("{\"a\":", &error));
  EXPECT_FALSE(error.message.empty());
  std::string deep(100000, '[');
  error = {};
  EXPECT_FALSE(OVParseJSON(deep, &error));
  EXPECT_FALSE(error.message.empty());
  EXPECT_TRUE(OVParseJSON("{\"a\":[1,2,{\"b\":null}]}", nullptr));
}

TEST(SerializeJSON, ReplacesInvalidUTF8) {
  // The literal is split because "b" would otherwise be read as another digit of the hex escape.
  Json value = {{"k", std::string("a\xff"
                                  "b")}};
  std::string text = OVSerializeJSON(value);
  EXPECT_TRUE(OVParseJSON(text, nullptr));
  EXPECT_EQ(OVValidUTF8("a\xff"), "a\xEF\xBF\xBD");
}
