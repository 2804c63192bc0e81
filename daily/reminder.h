#pragma once

#include <cstdint>
#include <string>

// The texts of the daily review reminder.

// The title with Things as the source; OVReminderTitle names any source the same way.
inline constexpr const char* kOVReminderTitle = "Things project review";
std::string OVReminderTitle(const std::string& sourceName);

// The reminder's body for `dueCount` due projects and `advisoryCount` empty-project
// advisories, e.g. "2 projects are ready for review; 1 empty-project advisory." or, with no
// due project, "3 empty projects need attention.".
std::string OVReminderBody(uint64_t dueCount, uint64_t advisoryCount);

// The request identifier of the reminder for a claim day (YYYY-MM-DD): "orvanta-" + day.
std::string OVReminderIdentifier(const std::string& day);
