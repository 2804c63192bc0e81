#include "store/event.h"

#include "store/json.h"

#include <simdjson.h>

#include <limits>

namespace {

std::optional<OVStr> textMember(simdjson::dom::object object, std::string_view key) {
  std::string_view text;
  if (object[key].get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  return OVStr(text);
}

// Device ids, project ids and types repeat throughout the log: interned.
OVStr textOrEmpty(simdjson::dom::object object, std::string_view key) {
  std::string_view text;
  if (object[key].get_string().get(text) != simdjson::SUCCESS) return {};
  return OVStr(text);
}

// Timestamps are nearly all different: copied without a lookup.
OVStr uniqueTextOrEmpty(simdjson::dom::object object, std::string_view key) {
  std::string_view text;
  if (object[key].get_string().get(text) != simdjson::SUCCESS) return {};
  return OVStr::unique(text);
}

// `days` is a number (its integer part) or a text read leniently; anything else is 0.
int64_t daysMember(simdjson::dom::object detail) {
  simdjson::dom::element element;
  if (detail["days"].get(element) != simdjson::SUCCESS) return 0;
  int64_t integer;
  if (element.get_int64().get(integer) == simdjson::SUCCESS) return integer;
  uint64_t unsignedInteger;
  if (element.get_uint64().get(unsignedInteger) == simdjson::SUCCESS) {
    return std::numeric_limits<int64_t>::max();
  }
  double real;
  if (element.get_double().get(real) == simdjson::SUCCESS) {
    if (!(real == real)) return 0;
    if (real >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (real <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(real);
  }
  std::string_view text;
  if (element.get_string().get(text) == simdjson::SUCCESS) return OVLenientInteger(text);
  return 0;
}

}  // namespace

struct OVEventParser::Impl {
  simdjson::dom::parser parser;
};

OVEventParser::OVEventParser() : impl_(std::make_unique<Impl>()) {}
OVEventParser::~OVEventParser() = default;

std::size_t OVEventParser::padding() {
  return simdjson::SIMDJSON_PADDING;
}

std::optional<OVEvent> OVEventParser::parse(const char* bytes, std::size_t length) {
  simdjson::dom::object object;
  if (impl_->parser.parse(bytes, length, false).get_object().get(object) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  std::string_view eventID;
  if (object["event_id"].get_string().get(eventID) != simdjson::SUCCESS || eventID.empty()) {
    return std::nullopt;
  }
  OVEvent event;
  event.eventID = OVStr::unique(eventID);
  event.eventType = textOrEmpty(object, "event_type");
  event.timestamp = uniqueTextOrEmpty(object, "timestamp");
  event.deviceID = textOrEmpty(object, "device_id");
  event.projectID = textOrEmpty(object, "project_id");
  simdjson::dom::object detail;
  if (object["detail"].get_object().get(detail) == simdjson::SUCCESS) {
    OVEventDetail parsed;
    parsed.firstDueAt = textMember(detail, "first_due_at");
    parsed.targetEventID = textMember(detail, "target_event_id");
    parsed.days = daysMember(detail);
    parsed.source = textMember(detail, "source");
    parsed.reason = textMember(detail, "reason");
    parsed.category = textMember(detail, "category");
    parsed.day = textMember(detail, "day");
    parsed.label = textMember(detail, "label");
    event.detail = OVPooledDetail(parsed);
  }
  return event;
}

bool OVEventPrecedes(const OVEvent& a, const OVEvent& b) {
  if (int c = a.timestamp.compare(b.timestamp); c != 0) return c < 0;
  return a.eventID < b.eventID;
}
