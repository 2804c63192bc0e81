#include "store/event.h"

#include "store/json.h"

#include <glib.h>
#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <locale.h>
#include <clocale>
#include <cstdlib>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

using OVJsonValue = rapidjson::Value;

// The member `key` of `object`: the first one when a name repeats, nullptr when absent.
const OVJsonValue* member(const OVJsonValue& object, std::string_view key) {
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    if (std::string_view(it->name.GetString(), it->name.GetStringLength()) == key) {
      return &it->value;
    }
  }
  return nullptr;
}

std::optional<std::string_view> textOf(const OVJsonValue& object, std::string_view key) {
  const OVJsonValue* value = member(object, key);
  if (value == nullptr || !value->IsString()) return std::nullopt;
  return std::string_view(value->GetString(), value->GetStringLength());
}

std::optional<OVStr> textMember(const OVJsonValue& object, std::string_view key) {
  if (auto text = textOf(object, key)) return OVStr(*text);
  return std::nullopt;
}

// A member the fold copies whatever its value: a text as itself, anything else as its compact
// JSON text, marked as such.
std::optional<OVStr> anyMember(const OVJsonValue& object, std::string_view key, bool* isJSON) {
  const OVJsonValue* value = member(object, key);
  *isJSON = false;
  if (value == nullptr) return std::nullopt;
  if (value->IsString()) {
    return OVStr(std::string_view(value->GetString(), value->GetStringLength()));
  }
  rapidjson::StringBuffer compact;
  rapidjson::Writer<rapidjson::StringBuffer> writer(compact);
  if (!value->Accept(writer)) return std::nullopt;
  *isJSON = true;
  return OVStr(std::string_view(compact.GetString(), compact.GetSize()));
}

// Device ids, project ids and types repeat throughout the log: interned.
OVStr textOrEmpty(const OVJsonValue& object, std::string_view key) {
  if (auto text = textOf(object, key)) return OVStr(*text);
  return {};
}

// Timestamps are nearly all different: copied without a lookup.
OVStr uniqueTextOrEmpty(const OVJsonValue& object, std::string_view key) {
  if (auto text = textOf(object, key)) return OVStr::unique(*text);
  return {};
}

// `days` is a number (its integer part) or a text read leniently; anything else is 0.
int64_t daysMember(const OVJsonValue& detail) {
  const OVJsonValue* element = member(detail, "days");
  if (element == nullptr) return 0;
  if (element->IsInt64()) return element->GetInt64();
  if (element->IsUint64()) return std::numeric_limits<int64_t>::max();
  if (element->IsDouble()) {
    double real = element->GetDouble();
    if (!(real == real)) return 0;
    if (real >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (real <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(real);
  }
  if (element->IsString()) {
    return OVLenientInteger(std::string_view(element->GetString(), element->GetStringLength()));
  }
  return 0;
}

// Every computer must count the same files as events, so the parser accepts exactly the
// documents the log accepts: no value inside a container nested this deep (an empty container
// is still allowed there), no number beyond a double's range, and no text whose escapes spell a
// lone surrogate (which no UTF-8 text can hold).
constexpr unsigned kMaxEventDepth = 1024;

bool holdsSurrogate(const char* text, rapidjson::SizeType length) {
  for (rapidjson::SizeType i = 0; i + 1 < length; ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xED &&
        static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
      return true;
    }
  }
  return false;
}

// A number's text as the nearest double, correctly rounded, whatever locale a host application
// has set; infinite beyond the range.
double cNumber(const char* text, rapidjson::SizeType length) {
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  std::string copy(text, length);
  return ::strtod_l(copy.c_str(), nullptr, cLocale);
}

// Hands the reader's events on to the document, refusing what the log never accepted. Numbers
// come as their text (the reader has checked their form) and are converted here: the reader's
// own conversion turns integers beyond 64 bits into doubles, and its full-precision path
// misbehaves on a zero with a large exponent.
class Guard {
 public:
  explicit Guard(rapidjson::Document& document) : document_(document) {}
  bool Null() { return room() && document_.Null(); }
  bool Bool(bool b) { return room() && document_.Bool(b); }
  bool Int(int i) { return room() && document_.Int(i); }
  bool Uint(unsigned u) { return room() && document_.Uint(u); }
  bool Int64(int64_t i) { return room() && document_.Int64(i); }
  bool Uint64(uint64_t u) { return room() && document_.Uint64(u); }
  bool Double(double d) { return room() && std::isfinite(d) && document_.Double(d); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    if (!room()) return false;
    const char* end = text + length;
    if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
      int64_t integer;
      if (std::from_chars(text, end, integer).ec == std::errc()) return document_.Int64(integer);
      uint64_t unsignedInteger;
      if (std::from_chars(text, end, unsignedInteger).ec == std::errc()) {
        return document_.Uint64(unsignedInteger);
      }
      // An integer beyond 64 bits is still JSON: kept as the nearest double (a `days` that
      // large then reads as the largest interval, like any other beyond range), so that one
      // member, read or not, never costs the whole record. (The reader itself refuses numbers
      // beyond a double's range, integers included.)
      return Double(cNumber(text, length));
    }
    // An underflow reads as the nearest double (zero at worst), an overflow is refused.
    return Double(cNumber(text, length));
  }
  bool String(const char* text, rapidjson::SizeType length, bool copy) {
    return room() && !holdsSurrogate(text, length) && document_.String(text, length, copy);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) {
    return room() && !holdsSurrogate(text, length) && document_.Key(text, length, copy);
  }
  bool StartObject() { return room() && ++depth_ && document_.StartObject(); }
  bool EndObject(rapidjson::SizeType members) {
    --depth_;
    return document_.EndObject(members);
  }
  bool StartArray() { return room() && ++depth_ && document_.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) {
    --depth_;
    return document_.EndArray(elements);
  }

 private:
  bool room() const { return depth_ < kMaxEventDepth; }

  rapidjson::Document& document_;
  unsigned depth_ = 0;
};

bool isJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Parsed iteratively (no recursion, however deep the input), the whole text validated as
// UTF-8, and nothing but white space allowed after the one document.
std::optional<OVEvent> parseEvent(rapidjson::Reader& reader, rapidjson::MemoryPoolAllocator<>& pool,
                                  const char* bytes, std::size_t length) {
  // The whole text is checked in one pass, faster than the reader's check character by
  // character. A NUL byte fails it too, and belongs in no valid event file.
  if (!g_utf8_validate_len(bytes, length, nullptr)) return std::nullopt;
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag |
                              rapidjson::kParseNumbersAsStringsFlag |
                              rapidjson::kParseStopWhenDoneFlag;
  rapidjson::Document document(&pool);
  rapidjson::MemoryStream stream(bytes, length);
  auto generate = [&](rapidjson::Document& handler) {
    Guard guard(handler);
    return !reader.Parse<kFlags>(stream, guard).IsError();
  };
  document.Populate(generate);
  if (reader.HasParseError()) return std::nullopt;
  // The reader stops at a NUL byte as at the end: the rest is checked here, NUL bytes included.
  for (std::size_t i = stream.Tell(); i < length; ++i) {
    if (!isJsonSpace(bytes[i])) return std::nullopt;
  }
  if (!document.IsObject()) return std::nullopt;
  std::optional<std::string_view> eventID = textOf(document, "event_id");
  if (!eventID || eventID->empty()) return std::nullopt;
  OVEvent event;
  event.eventID = OVStr::unique(*eventID);
  event.eventType = textOrEmpty(document, "event_type");
  event.timestamp = uniqueTextOrEmpty(document, "timestamp");
  event.deviceID = textOrEmpty(document, "device_id");
  event.projectID = textOrEmpty(document, "project_id");
  const OVJsonValue* detail = member(document, "detail");
  if (detail != nullptr && detail->IsObject()) {
    OVEventDetail parsed;
    parsed.firstDueAt = anyMember(*detail, "first_due_at", &parsed.firstDueAtIsJSON);
    parsed.targetEventID = textMember(*detail, "target_event_id");
    parsed.days = daysMember(*detail);
    parsed.source = anyMember(*detail, "source", &parsed.sourceIsJSON);
    parsed.reason = textMember(*detail, "reason");
    parsed.category = textMember(*detail, "category");
    parsed.day = textMember(*detail, "day");
    parsed.label = textMember(*detail, "label");
    event.detail = OVPooledDetail(parsed);
  }
  return event;
}

}  // namespace

struct OVEventParser::Impl {
  rapidjson::Reader reader;
  // Reused from file to file: cleared after each, once the record holds its own copies.
  rapidjson::MemoryPoolAllocator<> pool;
};

OVEventParser::OVEventParser() : impl_(std::make_unique<Impl>()) {}
OVEventParser::~OVEventParser() = default;

std::size_t OVEventParser::padding() {
  return 0;
}

std::optional<OVEvent> OVEventParser::parse(const char* bytes, std::size_t length) {
  std::optional<OVEvent> event = parseEvent(impl_->reader, impl_->pool, bytes, length);
  impl_->pool.Clear();
  return event;
}

bool OVEventPrecedes(const OVEvent& a, const OVEvent& b) {
  if (int c = a.timestamp.compare(b.timestamp); c != 0) return c < 0;
  return a.eventID < b.eventID;
}
