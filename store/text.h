#pragma once

#include <string>
#include <string_view>

// Text helpers that know Unicode (through ICU), kept apart from the JSON helpers.

// Removes white space and line breaks from both ends: every character with Unicode's
// White_Space property, the no-break space and the line separator among them.
std::string OVTrim(std::string_view text);
