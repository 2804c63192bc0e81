#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/error.h"
#include "store/json.h"

class OVReviewStore;

// The exact usage text, which is also the message of the usage error.
extern const char* const kOVUsage;

// The process arguments, position 0 being the program path.
using OVArguments = std::vector<std::string>;

// Runs one command-line command: finds the command's row, calls its store operation and returns
// the result to print, or nothing with `error` filled (the usage error when no row matches).
std::optional<Json> OVRunCommand(OVReviewStore& store, const OVArguments& args,
                                 OVStoreError* error);

// The failure object printed for a failed command.
Json OVFailureObject(const OVStoreError& error);
