// Entry point of Orvanta: one command per run, one JSON object on standard output, exit 0 or 1.
#include "cli/commands.h"
#include "cli/print_json.h"
#include "store/store.h"

int main(int argc, char** argv) {
  OVArguments args(argv, argv + argc);
  if (args.size() < 2) {
    // No review panel in this build: a run without a command word is a usage failure.
    OVStoreError usage;
    OVSetAppError(&usage, kOVErrorUsage, kOVUsage);
    OVPrintJSON(OVFailureObject(usage));
    return 1;
  }
  OVReviewStore store;
  OVStoreError error;
  std::optional<Json> result = OVRunCommand(store, args, &error);
  if (!result) {
    OVPrintJSON(OVFailureObject(error));
    return 1;
  }
  OVPrintJSON(*result);
  return 0;
}
