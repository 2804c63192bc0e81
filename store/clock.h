#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "store/json.h"

// An instant, kept to the millisecond: the precision of every stored timestamp text.
using OVInstant = std::chrono::sys_time<std::chrono::milliseconds>;

// The current instant, or the instant that ORVANTA_NOW holds when it is set to a timestamp
// text with fractional seconds (read at every call; anything else there is ignored).
OVInstant OVNow();

// The timestamp text of an instant: UTC, YYYY-MM-DDTHH:MM:SS.mmmZ.
std::string OVISO(OVInstant instant);

// The UTC date of an instant, YYYY-MM-DD: the timestamp text up to its "T" (a year past 9999
// keeps all its digits).
std::string OVISODay(OVInstant instant);

// Reads a JSON value as an instant: a text in RFC 3339 internet date-time form, with or
// without fractional seconds, with Z or a numeric offset. Nothing for anything else.
std::optional<OVInstant> OVDate(const Json& value);
std::optional<OVInstant> OVDateFromText(std::string_view text);
// The instant in member `key` of a JSON object: nothing when it is missing or not a date.
std::optional<OVInstant> OVDateMember(const Json& object, std::string_view key);

// Seconds from `from` to `to`, as the durations of all the rules are measured.
double OVSecondsBetween(OVInstant from, OVInstant to);
