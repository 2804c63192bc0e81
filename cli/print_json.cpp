/*
 * Turns the whole value into text before writing any of it, so a serialiser exception cannot leave
 * half an object on standard output.
 */
#include "cli/print_json.h"

#include <cstdio>
#include <exception>
#include <string>

void OVPrintJSON(const Json& value) {
  std::string text;
  try {
    text = OVSerializeJSON(value);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return;
  }
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
