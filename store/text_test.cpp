#include "store/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(Trim, RemovesWhiteSpaceAndLineBreaksAtBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a b \n", "a b"},
      {"\r\n\t\v\f ", ""},
      {"x", "x"},
      {"", ""},
      {"\u00a0financial\u00a0", "financial"},  // no-break spaces
      {"\u00a0", ""},
      {"\u2028x\u2029", "x"},  // line and paragraph separators
      {"\u3000\u2003x\u202f\u205f\u1680", "x"},
      {"\u0085x", "x"},
      {"a\u00a0b", "a\u00a0b"},            // only the ends
      {"\u200bx\ufeff", "\u200bx\ufeff"},  // zero-width characters are not white space
      {" \xff ", "\xff"},                  // bytes that are not UTF-8 stay
      {"x \xc2", "x \xc2"},
      {"\xa0x", "\xa0x"},  // a lone continuation byte is not a no-break space
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(OVTrim(text), expected) << text;
}
