#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/error.h"

// Records are plain JSON values; std::map keeps object keys sorted, which is the order in which
// everything is written.
using Json = nlohmann::json;

// Typed accessors for JSON that comes from outside (snapshots, session.json, script output):
// a member of the wrong type reads as absent, and none of them throws.
const Json* OVMember(const Json& object, std::string_view key);
std::optional<std::string> OVText(const Json& object, std::string_view key);
// A non-empty text member, or nothing.
std::optional<std::string> OVNonEmptyText(const Json& object, std::string_view key);
// Boolean member; `fallback` when absent or not a boolean.
bool OVBool(const Json& object, std::string_view key, bool fallback = false);
// Truth value of a member that may be a number or a boolean (non-zero or true).
bool OVTruth(const Json& object, std::string_view key);
// List member, or nullptr when absent or not a list.
const Json* OVList(const Json& object, std::string_view key);
// Object member, or nullptr when absent or not an object.
const Json* OVObject(const Json& object, std::string_view key);
// Integer reading of a member: a number gives its integer part, a text its leading decimal
// integer (OVLenientInteger); anything else 0.
int64_t OVInteger(const Json& object, std::string_view key);

// Reads an integer the way a decimal text is read leniently: leading white space skipped, an
// optional sign and the digits after it taken, stopping at the first other character; 0 when
// the text does not begin with a number. Saturates instead of overflowing.
int64_t OVLenientInteger(std::string_view text);

// Parses JSON text without exceptions. On failure returns nothing and fills `error` with the
// parser's message. Nesting deeper than a few hundred levels is refused as a parse error, so
// that no later recursive walk of the value can exhaust the stack.
std::optional<Json> OVParseJSON(std::string_view text, OVStoreError* error);

// The one text form of everything written: pretty-printed, keys sorted, bytes that are not
// valid UTF-8 replaced. Never throws.
std::string OVSerializeJSON(const Json& value);

// Replaces invalid UTF-8 sequences in text from outside (arguments, host names) so that it can
// be stored and printed.
std::string OVValidUTF8(std::string_view text);
