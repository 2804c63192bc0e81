#pragma once

#include <string>
#include <vector>

// How this system runs the Things query scripts shipped with Orvanta.

// The program and arguments that run the query script at `path`, to be started without a
// shell. The path is the only argument given to the script runner.
std::vector<std::string> OVScriptRunnerCommand(const std::string& path);

// Full path of the query script `name` (without extension) shipped with this installation of
// Orvanta, or empty when there is none.
std::string OVShippedScriptPath(const std::string& name);
