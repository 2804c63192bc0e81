// The show URL for any project id: plain ASCII that no opener can split, and reading it back
// gives the same id whenever the id is text Things could hold (UTF-8 without NUL).
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "things/visible_project.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string id(reinterpret_cast<const char*>(data), size);
  std::string url = OVThingsShowURL(id);
  if (url.rfind("things:///show?id=", 0) != 0) std::abort();
  // Only the characters kept unencoded, and escapes, follow the prefix.
  static constexpr std::string_view kAllowed = "-._~!$'()*,:@/?%";
  for (std::size_t i = 18; i < url.size(); ++i) {
    const char c = url[i];
    if (!g_ascii_isalnum(c) && kAllowed.find(c) == std::string_view::npos) std::abort();
  }
  const bool text = id.find('\0') == std::string::npos &&
                    g_utf8_validate(id.data(), static_cast<gssize>(id.size()), nullptr);
  if (text && OVProjectIDFromThingsURL(url) != id) std::abort();
  return 0;
}
