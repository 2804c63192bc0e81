#pragma once

#include <string>

// The local root (private to this computer) and the shared events folder, resolved from the
// environment at every call: ORVANTA_LOCAL_ROOT and ORVANTA_SHARED_ROOT when set to a non-empty
// text (used unchanged), otherwise the default folders under the home folder.
std::string OVLocalRoot();
std::string OVSharedRoot();
std::string OVEventsRoot();
std::string OVOutboxRoot();
// The local record cache of the log (private to this computer, rebuilt from the log at will).
std::string OVEventCachePath();

// True when the environment variable is present, whatever its value (the empty text included).
bool OVEnvPresent(const char* name);
// The variable's value when it is set to a non-empty text.
const char* OVEnvNonEmpty(const char* name);
