#pragma once

// The one symbol that the review panel's shared library exports. The Orvanta executable opens
// the library only in panel mode, so that command runs never load Qt.

// How the panel was started.
enum OVPanelLaunch : int {
  // Without arguments: start or resume the session and show the panel, or reopen a running one.
  kOVPanelLaunchPlain = 0,
  // By D-Bus activation: claim the bus name and wait for Activate or Open before doing anything.
  kOVPanelLaunchService = 1,
  // With one orvanta: URL: deliver it to the running panel, or start one with it pending.
  kOVPanelLaunchURL = 2,
};

// Name of the entry point, for dlsym.
inline constexpr const char* kOVPanelEntryName = "OVPanelMain";
// File name of the library, found relative to the executable.
inline constexpr const char* kOVPanelLibraryName = "liborvanta_panel.so";

extern "C" {
// Runs the panel application until it ends and returns the process's exit status. `argv0` is the
// program path; `url` is the URL of a kOVPanelLaunchURL start and otherwise null.
using OVPanelMainFunction = int (*)(const char* argv0, int launch, const char* url);
int OVPanelMain(const char* argv0, int launch, const char* url);
}
