#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/error.h"
#include "store/json.h"

class OVReviewStore;

// The exact usage text, which is also the message of the usage error.
extern const char* const kOVUsage;

// The process arguments, position 0 being the program path.
using OVArguments = std::vector<std::string>;

// The human text that `--help`, `-h` and `help` (help) or `--version` (the version) print on
// standard output with status 0; nothing for every other argument list, which runs as a
// command.
std::optional<std::string> OVPlainTextFor(const OVArguments& args);

// One row of the command table as the help, the manual page and the shell completion show it.
struct OVCommandSummary {
  std::string_view word;
  std::string_view arguments;  // what follows the word: "PROJECT_ID [REASON]", "[--refresh]"
  std::string_view summary;    // one line, lower case, no full stop
};

// Every command word, in the order the help lists them.
std::vector<OVCommandSummary> OVCommandSummaries();

// Runs one command-line command: finds the command's row, calls its store operation and returns
// the result to print, or nothing with `error` filled (the usage error when no row matches).
std::optional<Json> OVRunCommand(OVReviewStore& store, const OVArguments& args,
                                 OVStoreError* error);

// The failure object printed for a failed command.
Json OVFailureObject(const OVStoreError& error);
