/*
 * Feeds byte strings to a fresh OVEventParser and checks whether each is accepted as an event and,
 * if so, which id and `days` come out. The tables are rows for one parameterised test, so covering
 * another input means adding a row, not a test. A row without an id expects the parser to return
 * nothing. Small helpers build the inputs that vary only in a `days` value or in nesting depth.
 */
#include "store/event.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

// What one event file's bytes must read as. Every computer has to count the same files as
// events whatever JSON library it was built with, so these are the inputs where two parsers
// plausibly part ways: bytes around the document, text encoding, repeated names, numbers at
// the edges of their ranges and deep nesting.
struct ParseCase {
  // Becomes part of the test's name through caseName, so it may hold only ASCII letters, digits
  // and underscores and must be unique within its table.
  const char* name;
  // A std::string, since some rows hold NUL bytes; its size() is the length the parser is given.
  std::string bytes;
  std::optional<std::string> eventID;  // nothing: the file is not an event
  // Not compared when the parsed event has no detail, so such rows leave it at 0.
  int64_t days = 0;                    // read from detail.days when there is a detail
  // gtest finds this by argument-dependent lookup and shows the row's name instead of dumping the
  // object's bytes.
  friend void PrintTo(const ParseCase& row, std::ostream* out) { *out << row.name; }
};

// `days` is pasted in as raw JSON: `-0` arrives as a number, and a text must bring its own quotes,
// as in the lenient_text row.
std::string withDays(const std::string& days) {
  return R"({"event_id":"e","detail":{"days":)" + days + "}}";
}

// The outer object is a level too, so `depth` containers put `inner` at depth + 1. Guard admits a
// value while fewer than 1024 containers are open: 1022 arrays and the object make 1023, so a `1`
// inside fits; with 1023 arrays it does not, yet an empty innermost array passes because closing
// one needs no room.
std::string nested(const std::string& open, const std::string& inner, const std::string& close,
                   int depth) {
  std::string text = R"({"event_id":"e","x":)";
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text + "}";
}

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

class EventParse : public testing::TestWithParam<ParseCase> {};

TEST_P(EventParse, ReadsTheSameFilesAsEvents) {
  const ParseCase& c = GetParam();
  std::string buffer = c.bytes;
  // padding() is 0 for this parser, so nothing is added. Were it larger, the extra NULs would lie
  // beyond the length passed below and would not count as bytes of the file.
  buffer.append(OVEventParser::padding(), '\0');
  OVEventParser parser;
  std::optional<OVEvent> event = parser.parse(buffer.data(), c.bytes.size());
  // ASSERT rather than EXPECT: a mismatch must end the test here, or an unexpectedly accepted row
  // would dereference its empty eventID below.
  ASSERT_EQ(event.has_value(), c.eventID.has_value());
  if (!event) return;
  EXPECT_EQ(event->eventID.view(), *c.eventID);
  if (event->detail) {
    EXPECT_EQ(event->detail->days, c.days);
  }
}

std::string caseName(const testing::TestParamInfo<ParseCase>& param) {
  return param.param.name;
}

// A minimal event: an object whose `event_id` is a non-empty text. Most rows of the next table put
// bytes before or after it.
const std::string kEvent = R"({"event_id":"e"})";

// The reader stops once the document is complete, so parseEvent itself scans what follows and lets
// only space, tab, line feed and carriage return through; a form feed is not among them. A byte
// order mark is valid UTF-8 but cannot begin a JSON value.
INSTANTIATE_TEST_SUITE_P(
    Bytes, EventParse,
    testing::Values(ParseCase{"empty", "", std::nullopt},
                    ParseCase{"white_space_around", " \t\r\n" + kEvent + " \t\r\n", "e"},
                    ParseCase{"NUL_after", kEvent + std::string(1, '\0'), std::nullopt},
                    ParseCase{"NUL_after_space", kEvent + " " + std::string(1, '\0'), std::nullopt},
                    ParseCase{"garbage_after", kEvent + " x", std::nullopt},
                    ParseCase{"second_document", kEvent + kEvent, std::nullopt},
                    ParseCase{"form_feed_after", kEvent + "\f", std::nullopt},
                    ParseCase{"byte_order_mark", "\xEF\xBB\xBF" + kEvent, std::nullopt},
                    ParseCase{"comment", kEvent + "//", std::nullopt},
                    ParseCase{"trailing_comma", R"({"event_id":"e",})", std::nullopt}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Texts, EventParse,
    testing::Values(
        ParseCase{"raw_NUL", std::string("{\"event_id\":\"a\0\"}", 17), std::nullopt},
        ParseCase{"escaped_NUL", R"({"event_id":"a\u0000"})", std::string("a\0", 2)},
        ParseCase{"raw_control", "{\"event_id\":\"a\x01\"}", std::nullopt},
        ParseCase{"raw_delete", "{\"event_id\":\"a\x7f\"}", "a\x7f"},
        ParseCase{"bad_UTF8_in_an_ignored_member", "{\"event_id\":\"e\",\"x\":\"\xFF\"}",
                  std::nullopt},
        ParseCase{"bad_UTF8_in_a_name", "{\"event_id\":\"e\",\"\xC3\":1}", std::nullopt},
        ParseCase{"overlong_UTF8", "{\"event_id\":\"\xC0\x80\"}", std::nullopt},
        ParseCase{"surrogate_in_UTF8", "{\"event_id\":\"\xED\xA0\x80\"}", std::nullopt},
        ParseCase{"beyond_unicode", "{\"event_id\":\"\xF4\x90\x80\x80\"}", std::nullopt},
        ParseCase{"four_byte_UTF8", "{\"event_id\":\"\xF0\x9F\x98\x80\"}", "\xF0\x9F\x98\x80"},
        ParseCase{"surrogate_pair_escape", R"({"event_id":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
        ParseCase{"lone_high_surrogate_escape", R"({"event_id":"\ud800"})", std::nullopt},
        ParseCase{"lone_low_surrogate_escape", R"({"event_id":"\udc00"})", std::nullopt},
        ParseCase{"lone_surrogate_in_an_ignored_member", R"({"event_id":"e","x":"\uDFFF"})",
                  std::nullopt},
        ParseCase{"escaped_name", R"({"event\u005fid":"e"})", "e"}),
    caseName);

// The first member of a name is chosen before its type is looked at, and a later one never stands
// in for it. So a numeric first `event_id` loses the event, while a first `detail` of 1 merely
// leaves the event without a detail.
INSTANTIATE_TEST_SUITE_P(
    RepeatedNames, EventParse,
    testing::Values(
        ParseCase{"first_event_id_wins", R"({"event_id":"a","event_id":"b"})", "a"},
        ParseCase{"first_empty_event_id_wins", R"({"event_id":"","event_id":"b"})", std::nullopt},
        ParseCase{"first_event_id_a_number", R"({"event_id":1,"event_id":"b"})", std::nullopt},
        ParseCase{"first_days_wins", R"({"event_id":"e","detail":{"days":5,"days":9}})", "e", 5},
        ParseCase{"first_days_a_text", R"({"event_id":"e","detail":{"days":"x","days":9}})", "e",
                  0},
        ParseCase{"first_detail_not_an_object",
                  R"({"event_id":"e","detail":1,"detail":{"days":9}})", "e"}),
    caseName);

// Conversion tries int64, then uint64, then double. 18446744073709551616 is 2^64, too big for both
// integer types; as a double it passes the 9.2e18 limit and `days` becomes kMax. Fractions are cut
// toward zero after rounding to a double, so -14.9 gives -14 but 2.9999999999999999 is already 3.
INSTANTIATE_TEST_SUITE_P(
    Numbers, EventParse,
    testing::Values(
        ParseCase{"int64_max", withDays("9223372036854775807"), "e", kMax},
        ParseCase{"int64_min", withDays("-9223372036854775808"), "e", kMin},
        ParseCase{"uint64", withDays("9223372036854775808"), "e", kMax},
        ParseCase{"uint64_max", withDays("18446744073709551615"), "e", kMax},
        // Integers beyond 64 bits are JSON like any other: the file counts, `days` saturates.
        ParseCase{"above_uint64", withDays("18446744073709551616"), "e", kMax},
        ParseCase{"below_int64", withDays("-9223372036854775809"), "e", kMin},
        ParseCase{"huge_integer_elsewhere",
                  R"({"event_id":"e","x":123456789012345678901234567890})", "e"},
        ParseCase{"integer_of_300_digits", withDays(std::string(300, '9')), "e", kMax},
        ParseCase{"negative_integer_of_300_digits", withDays("-" + std::string(300, '9')), "e",
                  kMin},
        // Beyond a double's range the reader refuses any number, as it refuses 1e400.
        ParseCase{"integer_beyond_a_double", withDays(std::string(400, '9')), std::nullopt},
        ParseCase{"minus_zero", withDays("-0"), "e", 0},
        ParseCase{"fraction", withDays("-14.9"), "e", -14},
        ParseCase{"rounds_up_to_an_integer", withDays("2.9999999999999999"), "e", 3},
        ParseCase{"exponent_with_plus", withDays("1e+300"), "e", kMax},
        ParseCase{"large_negative_double", withDays("-1e300"), "e", kMin},
        ParseCase{"large_integer_with_exponent", withDays("12345678901234567890123e0"), "e", kMax},
        ParseCase{"beyond_double", withDays("1e400"), std::nullopt},
        ParseCase{"rounds_to_infinity", withDays("1.7976931348623159e308"), std::nullopt},
        ParseCase{"underflows_to_zero", withDays("1e-400"), "e", 0},
        ParseCase{"just_below_the_smallest_double", withDays("1e-324"), "e", 0},
        ParseCase{"zero_with_a_large_exponent", withDays("0e300"), "e", 0},
        ParseCase{"exponent_beyond_int", withDays("1e-99999999999"), "e", 0},
        ParseCase{"leading_zero", withDays("01"), std::nullopt},
        ParseCase{"lenient_text", withDays(R"("99999999999999999999")"), "e", kMax}),
    caseName);

// Values may sit 1023 containers deep; an empty container may open one level further.
INSTANTIATE_TEST_SUITE_P(
    Nesting, EventParse,
    testing::Values(
        ParseCase{"value_at_the_deepest_level", nested("[", "1", "]", 1022), "e"},
        ParseCase{"value_one_level_deeper", nested("[", "1", "]", 1023), std::nullopt},
        ParseCase{"member_one_level_deeper", nested(R"({"a":)", "1", "}", 1023), std::nullopt},
        ParseCase{"empty_container_one_level_deeper", nested("[", "", "]", 1023), "e"},
        ParseCase{"empty_container_two_levels_deeper", nested("[", "", "]", 1024), std::nullopt},
        ParseCase{"absurdly_deep", nested("[", "", "]", 100000), std::nullopt}),
    caseName);

}  // namespace
