// Shared by every target: the store's constructor makes its folders, so keep them out of the
// working directory, and pin the clock so that a finding replays the same way.
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("ORVANTA_LOCAL_ROOT", "/tmp/orvanta-fuzz/local", 1);
  setenv("ORVANTA_SHARED_ROOT", "/tmp/orvanta-fuzz/shared", 1);
  setenv("ORVANTA_NOW", "2024-05-01T09:30:00.000Z", 1);
  return 0;
}
