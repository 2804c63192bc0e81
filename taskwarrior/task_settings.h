#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "store/error.h"

// Taskwarrior's settings by name, as one run of `task _show` reads them.
using OVTaskConfig = std::unordered_map<std::string, std::string>;

// Every setting, read with one run of `task _show` (a step needs several, and each run costs a
// process start and a parse of the whole taskrc), or, while nobody else has written the taskrc
// since Orvanta's own last reading or write, the contexts' settings and the data folder kept
// then (taskwarrior-settings.json in the local root). Settings in a file the taskrc includes
// are not watched: contexts live in the taskrc itself, where `task context` and `task config`
// write them.
std::optional<OVTaskConfig> OVReadTaskSettings(OVStoreError* error);
// Keeps `config` as the settings of the taskrc as it stands now (after Orvanta wrote it).
void OVKeepTaskSettings(const OVTaskConfig& config);

// Taskwarrior's data folder: TASKDATA, else `data.location` (read as above, "~/" expanded);
// empty when it cannot be told.
std::string OVTaskDataFolder();

// A stamp of every file in `folder` (name, size, modification time to the nanosecond): equal
// stamps mean nothing in it was written in between. Empty when the folder cannot be listed.
std::string OVFolderStamp(const std::string& folder);
