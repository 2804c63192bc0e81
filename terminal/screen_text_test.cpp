/*
 * Checks cleaning, fitting and wrapping through the public functions, comparing results as UTF-8
 * so that failures print readably. Expected widths depend on the locale, so the fixture sets it
 * before each test.
 */
#include "terminal/screen_text.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

// A fatal assertion in SetUp keeps the test body from running, so no width is measured under the
// wrong locale.
class ScreenTextTest : public ::testing::Test {
 protected:
  // Widths come from the character type, as on the terminal.
  void SetUp() override { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
};

struct FitCase {
  const char* name;
  const char* text;
  int columns;
  const char* fitted;
};

TEST_F(ScreenTextTest, FitsWideAndCombiningTextIntoColumns) {
  // Four two-column characters in 6 columns: 5 are left beside the ellipsis, two characters take
  // 4, and a third would need 6.
  const FitCase cases[] = {
      {"fits as it is", "Garden", 6, "Garden"},
      {"cut with an ellipsis", "Garden shed", 8, "Garden \u2026"},
      {"a wide character is never split", "\u8a2d\u8a08\u30ec\u30d3", 6, "\u8a2d\u8a08\u2026"},
      {"an odd column stays empty", "\u8a2d\u8a08\u30ec\u30d3", 5, "\u8a2d\u8a08\u2026"},
      {"a combining mark stays with its letter", "Cafe\u0301 au lait", 5, "Cafe\u0301\u2026"},
      {"combining marks take no column", "e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301e\u0301"},
      {"emoji are two columns", "\U0001f680\U0001f680\U0001f680", 5, "\U0001f680\U0001f680\u2026"},
      {"no room at all", "Garden", 0, ""},
  };
  for (const FitCase& c : cases) {
    const std::wstring fitted = OVFitColumns(OVScreenText(c.text), c.columns);
    EXPECT_EQ(OVUTF8(fitted), c.fitted) << c.name;
    EXPECT_LE(OVColumns(fitted), std::max(c.columns, 0)) << c.name;
  }
}

// Only the escape byte itself is replaced; "[2J" stays as ordinary text.
TEST_F(ScreenTextTest, NothingInANameMovesTheCursor) {
  // Control characters (an escape sequence among them) and bytes that are not UTF-8 become
  // U+FFFD; tabs and line breaks a space.
  EXPECT_EQ(OVUTF8(OVScreenText("a\x1b[2Jb\tc\nd\xff\x7f")), "a\uFFFD[2Jb c d\uFFFD\uFFFD");
}

TEST_F(ScreenTextTest, WrapsAtSpacesAndInsideWordsWiderThanALine) {
  auto wrap = [](const char* text, int columns) {
    std::vector<std::string> lines;
    for (const std::wstring& line : OVWrapColumns(OVScreenText(text), columns)) {
      lines.push_back(OVUTF8(line));
    }
    return lines;
  };
  // "Nothing was" takes 11 columns and " marked" would make 18; "marked" takes 6 and " reviewed."
  // would make 16.
  EXPECT_EQ(wrap("Nothing was marked reviewed.", 12),
            (std::vector<std::string>{"Nothing was", "marked", "reviewed."}));
  // There are no spaces to break at: two characters fill 4 of 5 columns, and a third would make 6.
  EXPECT_EQ(wrap("\u8a2d\u8a08\u30ec\u30d3\u30e5\u30fc", 5),
            (std::vector<std::string>{"\u8a2d\u8a08", "\u30ec\u30d3", "\u30e5\u30fc"}));
  // Mixed widths are held to the column limit alone, not to exact break points.
  for (const std::string& line : wrap("A review of \u8a2d\u8a08\u30ec\u30d3 \U0001f680 done", 7)) {
    EXPECT_LE(OVColumns(OVScreenText(line)), 7) << line;
  }
}

}  // namespace
