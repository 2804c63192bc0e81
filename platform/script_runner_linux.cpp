#include "platform/script_runner.h"

#include <filesystem>
#include <system_error>

#include "platform/host.h"

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

}  // namespace

std::vector<std::string> OVScriptRunnerCommand(const std::string& path) {
  // Node reads an argument that begins with "-" as one of its own options.
  return {"node", !path.empty() && path.front() == '-' ? "./" + path : path};
}

std::string OVShippedScriptPath(const std::string& name) {
  const std::string file = name + ".js";
  // An installation keeps its scripts in its data folder, found relative to the executable so
  // that the whole prefix can be moved.
  const std::string executable = OVExecutablePath();
  if (!executable.empty()) {
    fs::path installed = fs::path(executable).parent_path() / ORVANTA_SCRIPTS_FROM_BINDIR / file;
    if (isFile(installed)) return installed.lexically_normal().string();
  }
  // A build tree that was never installed runs the scripts from the sources.
  fs::path source = fs::path(ORVANTA_SOURCE_SCRIPTS) / file;
  if (isFile(source)) return source.string();
  return {};
}
