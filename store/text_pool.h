#pragma once

#include <memory>

#include "store/event.h"

// The pool's side doors for the record cache, which loads texts already laid out as OVStr
// reads them.

// The interned text equal to the adopted one at `chars`: itself when new, else the earlier copy.
OVStr OVInternAdopted(const char* chars);
// Keeps a block that adopted texts point into for the life of the process.
void OVKeepForever(std::unique_ptr<char[]> block);
