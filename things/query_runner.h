#pragma once

#include <optional>
#include <string>

#include "store/error.h"
#include "store/json.h"

// Runs the Things query script `name` (without extension) and returns the JSON object it
// printed.
//
// The script is ORVANTA_RESOURCE_ROOT/<name>.js when that variable is set and not empty
// (whether the file exists is left to the run), otherwise the script shipped with Orvanta.
// Fails with store error 10 when no script is shipped under that name, with the launch error
// when the script runner cannot start, with store error 11 carrying the script's trimmed
// standard error ("Things query failed." when that is not UTF-8) when it exits non-zero, and
// with the parser's error when its output is not JSON. Output that is JSON but not an object
// returns nothing and leaves `error` untouched. Waits for the script without a time limit; a
// script that prints more than kOVMaxJSONFileSize bytes on either stream is ended and fails with
// store error 11, "Things query failed.".
std::optional<Json> OVRunJXA(const std::string& name, OVStoreError* error);
