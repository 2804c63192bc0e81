#pragma once

#include <optional>
#include <string>

// Taskwarrior has no window: what it "shows" is its active context. Orvanta shows a project by
// defining the context "orvanta" with the filter that matches exactly that project and making
// it active.

// The name of the context Orvanta defines.
inline constexpr const char* kOVTaskContext = "orvanta";

// The context filter that matches the project named exactly `name` and none of its
// sub-projects: project.is:'name', or with double quotes when the name holds a single quote.
// Nothing when the name cannot be carried safely: Taskwarrior's filter syntax has no escape
// inside quotes, and the taskrc line that stores the filter ends at a line break and loses
// everything after a "#", so names with both kinds of quote, a backslash, "#" or a control
// character other than a tab are refused, as is the empty name.
std::optional<std::string> OVTaskFilterForProject(const std::string& name);

// The project a context filter shows: the name when `filter` is exactly the filter
// OVTaskFilterForProject makes for it, nothing for every other filter.
std::optional<std::string> OVProjectFromTaskFilter(const std::string& filter);
