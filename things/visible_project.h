#pragma once

#include <optional>
#include <string>

// The two directions of Things' show URL, "things:///show?id=<identifier>".

// The project identifier a Things URL carries. When the text parses as a URL and its query has
// an item named exactly "id", the first such item decides: its percent-decoded value, or
// nothing when it has no value or the value does not decode to UTF-8 text. Otherwise (no such
// item, or not a URL) everything after the first "id=" in the text, unchanged, or nothing when
// the text holds no "id=".
std::optional<std::string> OVProjectIDFromThingsURL(const std::string& url);

// Things' show URL for a project. In the identifier, letters, digits and -._~!$'()*,:@/? stay;
// every other byte is percent-encoded. "&", "=", "+" and ";" are encoded too, although a query
// may hold them, because inside the value they would end the id item or change what it reads.
std::string OVThingsShowURL(const std::string& projectID);
