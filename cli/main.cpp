// Entry point of Orvanta: one command per run, one JSON object on standard output, exit 0 or 1;
// without arguments, or started by D-Bus activation or with an orvanta: URL, the review panel.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "cli/commands.h"
#include "cli/print_json.h"
#include "panel/panel_entry.h"
#include "platform/notification.h"
#include "store/event_cache.h"
#include "store/store.h"

namespace {

// Whether `text` is a URL of the orvanta scheme, in any case: how a desktop hands a URL over.
bool OVHasOrvantaScheme(std::string_view text) {
  constexpr std::string_view kScheme = "orvanta";
  if (text.size() <= kScheme.size() || text[kScheme.size()] != ':') return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

// The panel start that the arguments ask for, or nothing for a command run. Only these forms
// are not command words: every other argument list keeps its command behaviour.
std::optional<OVPanelLaunch> OVPanelLaunchFor(const OVArguments& args) {
  if (args.size() <= 1) return kOVPanelLaunchPlain;
  if (args.size() != 2) return std::nullopt;
  if (args[1] == "--gapplication-service") return kOVPanelLaunchService;
  if (OVHasOrvantaScheme(args[1])) return kOVPanelLaunchURL;
  return std::nullopt;
}

// Opens the panel's library beside this executable and runs the panel. Qt is loaded only here,
// so that command runs start without it. A library that cannot be opened is a failure object
// and status 1.
int OVRunPanel(const OVArguments& args, OVPanelLaunch launch) {
  std::error_code ignored;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ignored);
  std::filesystem::path library =
      exe.parent_path() / ORVANTA_PANEL_FROM_BINDIR / kOVPanelLibraryName;
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* entry = handle != nullptr ? ::dlsym(handle, kOVPanelEntryName) : nullptr;
  if (entry == nullptr) {
    const char* reason = ::dlerror();
    OVStoreError error;
    error.domain = "dlopen";
    error.message = std::string("The review panel could not be loaded: ") +
                    (reason != nullptr ? reason : library.string());
    OVPrintJSON(OVFailureObject(error));
    return 1;
  }
  auto run = reinterpret_cast<OVPanelMainFunction>(entry);
  const char* argv0 = args.empty() ? "Orvanta" : args[0].c_str();
  const char* url = launch == kOVPanelLaunchURL ? args[1].c_str() : nullptr;
  // The library stays loaded until exit: Qt's exit handlers live in it.
  return run(argv0, launch, url);
}

}  // namespace

int main(int argc, char** argv) {
  OVArguments args(argv, argv + argc);
  if (std::optional<OVPanelLaunch> launch = OVPanelLaunchFor(args)) {
    return OVRunPanel(args, *launch);
  }
  if (std::optional<std::string> text = OVPlainTextFor(args)) {
    std::fwrite(text->data(), 1, text->size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // One command, then exit: the records it reads need not outlive each read, which keeps its
  // peak memory down.
  OVKeepEventLogInMemory(false);
  OVReviewStore store;
  OVStoreError error;
  std::optional<Json> result = OVRunCommand(store, args, &error);
  if (!result) {
    OVPrintJSON(OVFailureObject(error));
    return 1;
  }
  // The terminal review has shown everything on the terminal: it prints no result.
  if (!result->is_discarded()) OVPrintJSON(*result);
  // The daily check's reminder may wait for its click; the result is out before that.
  OVAwaitReminderAnswer();
  return 0;
}
