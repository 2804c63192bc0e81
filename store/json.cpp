/*
 * Turns JSON text into values and back without throwing, and reads members of those values
 * tolerantly. OVParseJSON runs BoundedDomParser over the text and passes on its message when it
 * fails. The typed readers look names up through OVMember, so a missing member and a value that is
 * not an object end alike in nothing or a default. Invalid UTF-8 is replaced when a value is
 * written, and OVValidUTF8 borrows that step for plain text.
 */
#include "store/json.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <limits>
#include <vector>

namespace {

// Counts open containers: 256 may be nested, the 257th is refused.
constexpr std::size_t kMaxJsonDepth = 256;

// Builds the DOM like nlohmann's own parser, but records the parser's error instead of
// throwing and refuses absurd nesting.
class BoundedDomParser : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;
  explicit BoundedDomParser(Json& result) : Base(result, false) {}

  // These methods hide the base's rather than override them. sax_parse calls them through the
  // handler's static type, so it must be given a BoundedDomParser pointer; a Base pointer would
  // bypass the depth limit.
  bool start_object(std::size_t n) {
    if (++depth_ > kMaxJsonDepth) return tooDeep();
    return Base::start_object(n);
  }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t n) {
    if (++depth_ > kMaxJsonDepth) return tooDeep();
    return Base::start_array(n);
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  // A template because the library reports errors with different exception types, such as bad
  // syntax and a number out of range. Returning false stops the parse.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    message = ex.what();
    return false;
  }

  std::string message;

 private:
  bool tooDeep() {
    message = "JSON nesting is too deep.";
    return false;
  }
  std::size_t depth_ = 0;
};

}  // namespace

// The pointer leads into `object` and is good only while that member exists; OVList and OVObject
// hand it on, whereas OVText copies.
const Json* OVMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> OVText(const Json& object, std::string_view key) {
  const Json* member = OVMember(object, key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->get_ref<const std::string&>();
}

std::optional<std::string> OVNonEmptyText(const Json& object, std::string_view key) {
  auto text = OVText(object, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

bool OVBool(const Json& object, std::string_view key, bool fallback) {
  const Json* member = OVMember(object, key);
  if (member == nullptr || !member->is_boolean()) return fallback;
  return member->get<bool>();
}

bool OVTruth(const Json& object, std::string_view key) {
  const Json* member = OVMember(object, key);
  if (member == nullptr) return false;
  if (member->is_boolean()) return member->get<bool>();
  // Floats go first: 0.5 read as an integer would be 0, hence false.
  if (member->is_number_float()) return member->get<double>() != 0.0;
  if (member->is_number()) return member->get<int64_t>() != 0;
  return false;
}

const Json* OVList(const Json& object, std::string_view key) {
  const Json* member = OVMember(object, key);
  return member != nullptr && member->is_array() ? member : nullptr;
}

const Json* OVObject(const Json& object, std::string_view key) {
  const Json* member = OVMember(object, key);
  return member != nullptr && member->is_object() ? member : nullptr;
}

int64_t OVInteger(const Json& object, std::string_view key) {
  const Json* member = OVMember(object, key);
  if (member == nullptr) return 0;
  // Must precede is_number_integer(), which is also true for unsigned values: 9223372036854775808
  // would wrap to a negative number there.
  if (member->is_number_unsigned()) {
    auto value = member->get<uint64_t>();
    return value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? std::numeric_limits<int64_t>::max()
               : static_cast<int64_t>(value);
  }
  if (member->is_number_integer()) return member->get<int64_t>();
  if (member->is_number_float()) {
    double value = member->get<double>();
    if (!(value == value)) return 0;  // NaN
    // Casting a double outside the int64 range is undefined, so the limits sit slightly inside
    // ±2^63; daysMember uses the same ones.
    if (value >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
  }
  if (member->is_string()) return OVLenientInteger(member->get_ref<const std::string&>());
  return 0;
}

int64_t OVLenientInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate as a negative number so that the minimum value fits.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    // Tests for overflow before it happens. At -922337203685477580 a next digit 8 gives exactly
    // kMin and passes; for 9 the bound is -922337203685477579, so the value saturates.
    if (value < (kMin + digit) / 10) {
      value = kMin;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
      break;
    }
    value = value * 10 - digit;
  }
  if (negative) return value;
  // kMin has no positive counterpart, so negating it would overflow.
  return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

std::optional<Json> OVParseJSON(std::string_view text, OVStoreError* error) {
  Json result;
  BoundedDomParser parser(result);
  // The final `true` makes anything after the document an error.
  bool ok = Json::sax_parse(text.begin(), text.end(), &parser, Json::input_format_t::json, true);
  if (!ok || result.is_discarded()) {
    if (error != nullptr) {
      *error = OVStoreError{
          "json", 3840, parser.message.empty() ? "The data is not valid JSON." : parser.message};
    }
    return std::nullopt;
  }
  return result;
}

std::string OVSerializeJSON(const Json& value) {
  // `replace` writes U+FFFD for bad bytes, where the default handler would throw.
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string OVValidUTF8(std::string_view text) {
  // The serialiser's replacement is the one place that knows UTF-8; reuse it.
  Json parsed = Json::parse(
      Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace), nullptr, false);
  // Parsing undoes the quotes and escapes that dump added, so valid text returns unchanged.
  return parsed.is_string() ? parsed.get<std::string>() : std::string();
}
