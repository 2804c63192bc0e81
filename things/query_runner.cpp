/*
 * Turns a script name into a path, runs that path through the script runner and accepts only a
 * JSON object from standard output. The checks run in order: path, launch, output size, exit
 * status, parsing. The first one to fail ends the call.
 */
#include "things/query_runner.h"

#include <glib.h>

#include "platform/process.h"
#include "platform/script_runner.h"
#include "store/json_file.h"
#include "store/roots.h"
#include "store/text.h"

namespace {

std::string scriptPath(const std::string& name) {
  if (const char* root = OVEnvNonEmpty("ORVANTA_RESOURCE_ROOT")) {
    return std::string(root) + "/" + name + ".js";
  }
  return OVShippedScriptPath(name);
}

}  // namespace

std::optional<Json> OVRunJXA(const std::string& name, OVStoreError* error) {
  // With a resource root set the path is never empty, so the missing-script error comes only from
  // the shipped lookup.
  const std::string path = scriptPath(name);
  if (path.empty()) {
    OVSetAppError(error, kOVErrorMissingScript, "Missing " + name + ".js resource.");
    return std::nullopt;
  }
  std::optional<OVProcessResult> run =
      OVRunProcess(OVScriptRunnerCommand(path), error, kOVMaxJSONFileSize);
  if (!run) return std::nullopt;
  // Output past the bound is no answer Things could give: a failed query, whatever the status.
  if (run->outputTooLarge) {
    OVSetAppError(error, kOVErrorScriptFailed, "Things query failed.");
    return std::nullopt;
  }
  if (run->status != 0) {
    // Empty standard error counts as valid UTF-8, so a silent failure gives an empty message.
    const bool utf8 =
        g_utf8_validate(run->err.data(), static_cast<gssize>(run->err.size()), nullptr);
    OVSetAppError(error, kOVErrorScriptFailed, OVTrim(utf8 ? run->err : "Things query failed."));
    return std::nullopt;
  }
  std::optional<Json> value = OVParseJSON(run->out, error);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}
