// Writes the command table as tab-separated lines (word, arguments, summary) to the file named
// by its one argument, for the build to fill the manual page and the shell completion from.
#include <cstdio>
#include <fstream>
#include <string>

#include "cli/commands.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  const std::string output = argv[1];
  const std::string temporary = output + ".tmp";
  {
    std::ofstream file(temporary, std::ios::trunc);
    for (const OVCommandSummary& row : OVCommandSummaries()) {
      file << row.word << '\t' << row.arguments << '\t' << row.summary << '\n';
    }
    file.flush();
    if (!file) {
      std::fprintf(stderr, "could not write %s\n", temporary.c_str());
      return 1;
    }
  }
  return std::rename(temporary.c_str(), output.c_str()) == 0 ? 0 : 1;
}
