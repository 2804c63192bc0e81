#pragma once

#include "store/json.h"

// Writes `value` pretty-printed with sorted keys and one line feed to standard output. A value
// that cannot be serialised writes nothing there and the serialiser's message to standard
// error. Never changes the exit status.
void OVPrintJSON(const Json& value);
