#include "platform/url_opener.h"

#include <glib.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/process.h"

namespace {

std::optional<std::string> programOnPath(const char* name) {
  std::unique_ptr<gchar, decltype(&g_free)> found(g_find_program_in_path(name), &g_free);
  if (!found) return std::nullopt;
  return std::string(found.get());
}

}  // namespace

bool OVOpenURL(const std::string& url) {
  // An absolute URL begins with its scheme, a letter, so the opener can never read it as an
  // option; anything else is refused before a program runs.
  if (url.find('\0') != std::string::npos ||
      !g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    return false;
  }
  // gio returns once the handler is launched; xdg-open is the fallback where GLib's tools are
  // missing (without a desktop environment it waits for the handler to end).
  std::vector<std::string> argv;
  if (auto gio = programOnPath("gio")) {
    argv = {*gio, "open", url};
  } else if (auto xdgOpen = programOnPath("xdg-open")) {
    argv = {*xdgOpen, url};
  } else {
    return false;
  }
  std::optional<int> status = OVRunProcessQuietly(argv, nullptr);
  return status && *status == 0;
}
