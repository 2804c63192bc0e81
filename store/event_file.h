#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string_view>

// One file of a log folder, as every reader of the outbox and the events folder takes it.

// No event comes anywhere near this; larger files are not events and are not read.
inline constexpr std::size_t kOVMaxEventFileSize = 1 << 20;

// Only names ending in ".json" (exactly this lower-case extension) belong to the log.
inline bool OVIsEventFileName(std::string_view name) {
  return name.size() >= 5 && name.substr(name.size() - 5) == ".json";
}

// Reads the entry `name` of the open folder `dirFD` into `buffer`, which must hold at least
// kOVMaxEventFileSize + 1 bytes. False for anything that is not an event file: not a regular
// file (folders, FIFOs, devices, symbolic links, which are never followed), larger than any
// event (also when it grew while being read), unreadable, or gone meanwhile. `info` (when
// given) receives the file's stat data.
bool OVReadEventFile(int dirFD, const char* name, char* buffer, std::size_t* length,
                     struct stat* info = nullptr);
