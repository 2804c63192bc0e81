#pragma once

#include <string>

// Asks the desktop to open `url` with the application registered for its scheme. Returns true
// when the desktop accepted the URL (the application was started or handed the URL), false
// when it refused it, when `url` is not an absolute URL, or when nothing could be started.
// Does not wait for the application itself.
bool OVOpenURL(const std::string& url);
