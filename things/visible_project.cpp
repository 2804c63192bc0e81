/*
 * Converts between a project ID and a Things show URL, using GLib to parse and unescape. Reading
 * walks the parsed query for an id item, and the three-way result decides whether its value is
 * returned, nothing is returned, or the raw text is searched instead. Writing escapes bytes so
 * that an ID of valid UTF-8 without NUL reads back unchanged.
 */
#include "things/visible_project.h"

#include <glib.h>

#include <memory>
#include <string_view>

namespace {

using OVGString = std::unique_ptr<char, decltype(&g_free)>;

enum class OVItem { kAbsent, kWithoutValue, kFound };

// Percent-decodes [begin, end); nothing when an escape is malformed or decodes to NUL.
std::optional<std::string> decoded(const char* begin, const char* end) {
  OVGString text(g_uri_unescape_segment(begin, end, nullptr), &g_free);
  if (!text) return std::nullopt;
  return std::string(text.get());
}

// Walks the query items of `url` in order, looking for the first one named "id".
OVItem idItem(const std::string& url, std::string* value) {
  // c_str() would end at the NUL, and the parser would judge only the text before it.
  if (url.find('\0') != std::string::npos) return OVItem::kAbsent;
  // The query is kept percent-encoded, so an encoded "&" or "=" inside a value does not split it.
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (parsed == nullptr) return OVItem::kAbsent;
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(parsed, &g_uri_unref);
  const char* query = g_uri_get_query(uri.get());
  if (query == nullptr) return OVItem::kAbsent;

  std::string_view rest(query);
  for (;;) {
    std::string_view item = rest.substr(0, rest.find('&'));
    std::size_t equals = item.find('=');
    std::string_view name = item.substr(0, equals);
    // The name is decoded before comparing, so "i%64" matches; a malformed name yields nullopt,
    // which never equals "id", and the walk goes on.
    if (decoded(name.data(), name.data() + name.size()) == "id") {
      if (equals == std::string_view::npos) return OVItem::kWithoutValue;
      std::string_view raw = item.substr(equals + 1);
      std::optional<std::string> text = decoded(raw.data(), raw.data() + raw.size());
      if (!text || !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
        return OVItem::kWithoutValue;
      }
      *value = std::move(*text);
      return OVItem::kFound;
    }
    // Equal sizes mean no "&" was left. After a trailing "&" the rest becomes empty, and one more
    // pass ends here.
    if (item.size() == rest.size()) return OVItem::kAbsent;
    rest.remove_prefix(item.size() + 1);
  }
}

}  // namespace

std::optional<std::string> OVProjectIDFromThingsURL(const std::string& url) {
  std::string value;
  switch (idItem(url, &value)) {
    case OVItem::kFound:
      return value;
    // Stopping here keeps "?id&id=B" from reaching the text search below, which would return "B".
    case OVItem::kWithoutValue:
      return std::nullopt;
    case OVItem::kAbsent:
      break;
  }
  std::size_t marker = url.find("id=");
  if (marker == std::string::npos) return std::nullopt;
  return url.substr(marker + 3);
}

std::string OVThingsShowURL(const std::string& projectID) {
  static constexpr std::string_view kKept = "-._~!$'()*,:@/?";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "things:///show?id=";
  // The unsigned type keeps byte >> 4 within 0 to 15: 0xC3 gives indexes 12 and 3, hence "%C3". A
  // negative char would index outside kHex.
  for (unsigned char byte : projectID) {
    if (g_ascii_isalnum(static_cast<char>(byte)) ||
        kKept.find(static_cast<char>(byte)) != std::string_view::npos) {
      url += static_cast<char>(byte);
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0x0F];
    }
  }
  return url;
}
