/*
 * Checks that written timestamps read back unchanged, which texts count as dates, when ORVANTA_NOW
 * replaces the system clock, and how differences are measured. The larger tests loop over tables
 * of cases and add the input to the failure message. An empty expected value means rejection in
 * the reader's table and the real clock in the pinned one.
 */
#include "store/clock.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/world.h"

namespace {

using namespace std::chrono;

// 2024-05-01T09:30:00.000Z, the instant most cases below name in different ways.
const OVInstant kMay1 = OVInstant(sys_days(year(2024) / May / 1)) + hours(9) + minutes(30);

TEST(TimestampText, FormatsUTCWithExactlyThreeFractionalDigits) {
  struct Case {
    OVInstant instant;
    const char* text;
  };
  // The cases cover zero padding (7 ms is .007), a fraction just short of the next second, a leap
  // day, an instant before the epoch, where the time of day must not turn negative, and the last
  // year with four digits.
  const Case cases[] = {
      {OVInstant(), "1970-01-01T00:00:00.000Z"},
      {kMay1, "2024-05-01T09:30:00.000Z"},
      {kMay1 + milliseconds(7), "2024-05-01T09:30:00.007Z"},
      {kMay1 + milliseconds(999), "2024-05-01T09:30:00.999Z"},
      {OVInstant(sys_days(year(2024) / February / 29)) + hours(23) + minutes(59) + seconds(59),
       "2024-02-29T23:59:59.000Z"},
      {OVInstant() - milliseconds(1), "1969-12-31T23:59:59.999Z"},
      {OVInstant(sys_days(year(9999) / December / 31)), "9999-12-31T00:00:00.000Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OVISO(c.instant), c.text);
    // Every text it writes reads back as the same instant.
    EXPECT_EQ(OVDateFromText(c.text), c.instant) << c.text;
  }
}

TEST(TimestampText, ReadsBothFormsWithAnyOffsetAndRejectsEverythingElse) {
  struct Case {
    // Held as JSON rather than as a string so that null, numbers, booleans and containers can
    // share the table with the texts.
    Json value;
    std::optional<OVInstant> instant;
  };
  // Offsets are worked back to UTC: 04:00 at -05:30 is 04:00 plus 330 minutes, 09:30, and 00:30 on
  // 2 May at +15:00 is 09:30 on 1 May. The full-width year fails because the parser compares bytes
  // with ASCII '0' to '9'.
  const Case cases[] = {
      {"2024-05-01T09:30:00.000Z", kMay1},
      {"2024-05-01T09:30:00Z", kMay1},
      {"2024-05-01T11:30:00+02:00", kMay1},
      {"2024-05-01T11:30:00.000+02:00", kMay1},
      {"2024-05-01T04:00:00-05:30", kMay1},
      {"2024-05-01T09:30:00+00:00", kMay1},
      {"2024-05-01T00:30:00-09:00", kMay1},
      {"2024-05-02T00:30:00+15:00", kMay1},
      {"2024-05-01T09:30:00.5Z", kMay1 + milliseconds(500)},
      {"2024-05-01T09:30:00.123456Z", kMay1 + milliseconds(123)},
      {"2024-02-29T00:00:00Z", OVInstant(sys_days(year(2024) / February / 29))},
      // Not a timestamp text.
      {"", std::nullopt},
      {"2024-05-01", std::nullopt},
      {"2024-05-01T09:30:00", std::nullopt},
      {"2024-05-01T09:30:00.000", std::nullopt},
      {"2024-05-01 09:30:00Z", std::nullopt},
      {"2024-05-01T09:30Z", std::nullopt},
      {"2024-05-01T09:30:00.Z", std::nullopt},
      {"2024-05-01T09:30:00.000Zjunk", std::nullopt},
      {" 2024-05-01T09:30:00.000Z", std::nullopt},
      {"2024-05-01T09:30:00+2:00", std::nullopt},
      {"2024-05-01T09:30:00+0200", std::nullopt},
      {"2024-05-01T09:30:00+02", std::nullopt},
      {"2024-05-01T09:30:00+24:00", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T09:60:00Z", std::nullopt},
      {"2024-05-01T09:30:61Z", std::nullopt},
      {"24-05-01T09:30:00Z", std::nullopt},
      {"２０２４-05-01T09:30:00Z", std::nullopt},
      // Not a text at all.
      {Json(), std::nullopt},
      {5, std::nullopt},
      {1714555800.0, std::nullopt},
      {true, std::nullopt},
      {Json::array({"2024-05-01T09:30:00.000Z"}), std::nullopt},
      {Json::object({{"t", "2024-05-01T09:30:00.000Z"}}), std::nullopt},
  };
  for (const Case& c : cases) {
    // dump() keeps the quotes of a text, so a failure tells a number from a text with the same
    // digits.
    EXPECT_EQ(OVDate(c.value), c.instant) << c.value.dump();
  }
}

TEST(Clock, PinnedTimeNeedsFractionalSeconds) {
  struct Case {
    // Nothing here means the variable is unset, which is a separate case from set but empty; both
    // leave the real clock running.
    std::optional<std::string> pinned;
    std::optional<OVInstant> expected;  // nothing: the real clock
  };
  const Case cases[] = {
      {"2024-05-01T09:30:00.000Z", kMay1},
      {"2024-05-01T09:30:00.250Z", kMay1 + milliseconds(250)},
      {"2024-05-01T11:30:00.000+02:00", kMay1},
      // Read by OVDate, yet not a pinned time: the real clock runs.
      {"2024-05-01T09:30:00Z", std::nullopt},
      {"2024-05-01T11:30:00+02:00", std::nullopt},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
      {"2024-05-01", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pinned.value_or("(unset)"));
    OVScopedEnv env({{"ORVANTA_NOW", c.pinned}});
    // The real clock cannot be matched exactly, so two readings bracket the call. Both are floored
    // as OVNow floors its own: an unfloored `before` could hold microseconds and come out later
    // than a `now` taken in the same millisecond.
    const auto before = floor<milliseconds>(system_clock::now());
    const OVInstant now = OVNow();
    const auto after = floor<milliseconds>(system_clock::now());
    if (c.expected) {
      EXPECT_EQ(now, *c.expected);
    } else {
      EXPECT_GE(now, before);
      EXPECT_LE(now, after);
    }
  }
}

// The second pin is set while the first is still in scope, so a value cached by the first call
// would fail the last check.
TEST(Clock, PinnedTimeIsReadAtEveryCall) {
  OVScopedEnv first({{"ORVANTA_NOW", std::string("2024-05-01T09:30:00.000Z")}});
  EXPECT_EQ(OVNow(), kMay1);
  OVScopedEnv second({{"ORVANTA_NOW", std::string("2024-05-02T09:30:00.000Z")}});
  EXPECT_EQ(OVNow(), kMay1 + days(1));
}

// Seven days are 7 * 86400 = 604800 seconds, and 90 days with the arguments reversed are -7776000,
// so the sign follows the order. The last case shows that milliseconds survive as a fraction.
// These values are exact in a double, so plain equality works.
TEST(Clock, SecondsBetweenIsAPlainDifference) {
  EXPECT_EQ(OVSecondsBetween(kMay1, kMay1 + days(7)), 604800.0);
  EXPECT_EQ(OVSecondsBetween(kMay1 + days(90), kMay1), -7776000.0);
  EXPECT_EQ(OVSecondsBetween(kMay1, kMay1 + milliseconds(1500)), 1.5);
}

}  // namespace
