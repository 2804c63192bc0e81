// Test helper: runs one Things bridge operation in a process of its own, so that end-to-end
// tests can give it its own environment and install it elsewhere. Prints one JSON object:
// {"value": <result or null>, "error": {"domain", "code", "message"} or null}.
//   orvanta_things_probe run NAME    OVRunJXA(NAME)
//   orvanta_things_probe open ID     openProjectID
//   orvanta_things_probe visible -   visibleProjectID
#include <iostream>
#include <string>

#include "store/store.h"
#include "things/query_runner.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: orvanta_things_probe run NAME | open ID | visible -\n";
    return 2;
  }
  const std::string verb = argv[1];
  OVStoreError error;
  Json value;
  if (verb == "run") {
    value = OVRunJXA(argv[2], &error).value_or(Json());
  } else if (verb == "open") {
    OVReviewStore store;
    value = store.openProjectID(argv[2], &error);
  } else if (verb == "visible") {
    OVReviewStore store;
    value = store.visibleProjectID(&error).value_or(Json());
  } else {
    return 2;
  }
  Json printed = {{"value", value}, {"error", nullptr}};
  if (error.code != 0) {
    printed["error"] = {{"domain", error.domain}, {"code", error.code}, {"message", error.message}};
  }
  std::cout << OVSerializeJSON(printed) << "\n";
  return 0;
}
