#pragma once

#include <optional>
#include <string>

#include "store/error.h"
#include "store/json.h"

// Writes `value` pretty-printed with sorted keys to `path`, creating missing parent folders.
// The write is atomic and durable: the bytes go to a temporary file in the same folder whose
// name does not end in ".json", are flushed to disk, and the file is renamed over the target,
// so the target holds either its former contents or the complete new file.
bool OVWriteJSON(const Json& value, const std::string& path, OVStoreError* error);

enum class OVReplace { kAllowed, kNever };

// The one low-level writer behind OVWriteJSON and the outbox flush. With OVReplace::kNever an
// existing target is left alone and the call fails with EEXIST.
bool OVWriteFileAtomically(const std::string& bytes, const std::string& path, OVReplace replace,
                           OVStoreError* error);

// Reads a whole file. Fails with the file system's error.
std::optional<std::string> OVReadFile(const std::string& path, OVStoreError* error);
