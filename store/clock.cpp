/*
 * Converts instants to UTC timestamp text and back, and supplies the current time. One private
 * parser stands behind every reader: OVNow takes from it only texts with a fraction, while the
 * date readers also take texts without one. Failure is an empty optional, except in OVNow, which
 * falls back to the system clock. Nothing is cached between calls.
 */
#include "store/clock.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace std::chrono;

// Takes exactly `count` ASCII digits, so signs and spaces are refused. On failure `*value` is left
// as it was. Callers ask for at most four digits, which cannot overflow an int.
bool digits(std::string_view text, std::size_t at, std::size_t count, int* value) {
  if (at + count > text.size()) return false;
  int result = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
  }
  *value = result;
  return true;
}

// Parses YYYY-MM-DDTHH:MM:SS[.f+](Z|+HH:MM|-HH:MM). `requireFraction` selects the primary
// form (with fractional seconds), which is also the only form ORVANTA_NOW accepts.
std::optional<OVInstant> parseTimestamp(std::string_view text, bool requireFraction) {
  int year, month, day, hour, minute, second;
  // The size test stands before text[4] so that the fixed positions up to 18 can be indexed
  // directly; `||` stops at the first failure.
  if (!digits(text, 0, 4, &year) || text.size() < 19 || text[4] != '-' ||
      !digits(text, 5, 2, &month) || text[7] != '-' || !digits(text, 8, 2, &day) ||
      text[10] != 'T' || !digits(text, 11, 2, &hour) || text[13] != ':' ||
      !digits(text, 14, 2, &minute) || text[16] != ':' || !digits(text, 17, 2, &second)) {
    return std::nullopt;
  }
  std::size_t at = 19;
  int millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t start = at;
    // Digits weigh 100, 10, 1 and then 0, so those past the third are consumed but cut off, not
    // rounded: .5 gives 500 and .123456 gives 123.
    int scale = 100;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      millis += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  } else if (requireFraction) {
    return std::nullopt;
  }
  int offsetMinutes = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int sign = text[at] == '-' ? -1 : 1;
    int offHour, offMinute;
    if (!digits(text, at + 1, 2, &offHour) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !digits(text, at + 4, 2, &offMinute) || offHour > 23 || offMinute > 59) {
      return std::nullopt;
    }
    offsetMinutes = sign * (offHour * 60 + offMinute);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // Second 60 is refused, so a leap second does not parse.
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                      std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  // Local time minus its offset is UTC: 11:30 at +02:00 is 11:30 less 120 minutes, 09:30.
  return OVInstant(sys_days(date)) + hours(hour) + minutes(minute) + seconds(second) +
         milliseconds(millis) - minutes(offsetMinutes);
}

}  // namespace

OVInstant OVNow() {
  const char* pinned = std::getenv("ORVANTA_NOW");
  if (pinned != nullptr && *pinned != '\0') {
    if (auto instant = parseTimestamp(pinned, true)) return *instant;
  }
  return floor<milliseconds>(system_clock::now());
}

std::string OVISO(OVInstant instant) {
  // floor rounds towards the past, which keeps the time of day non-negative before 1970: one
  // millisecond before the epoch is the previous day at 23:59:59.999.
  auto day = floor<days>(instant);
  year_month_day date(day);
  hh_mm_ss<milliseconds> time(instant - day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()),
                int(time.subseconds().count()));
  return text;
}

std::string OVISODay(OVInstant instant) {
  std::string text = OVISO(instant);
  return text.substr(0, text.find('T'));
}

std::optional<OVInstant> OVDateFromText(std::string_view text) {
  if (auto instant = parseTimestamp(text, true)) return instant;
  return parseTimestamp(text, false);
}

std::optional<OVInstant> OVDate(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return OVDateFromText(value.get_ref<const std::string&>());
}

std::optional<OVInstant> OVDateMember(const Json& object, std::string_view key) {
  const Json* member = OVMember(object, key);
  return member == nullptr ? std::nullopt : OVDate(*member);
}

double OVSecondsBetween(OVInstant from, OVInstant to) {
  return duration<double>(to - from).count();
}
