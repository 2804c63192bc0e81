/*
 * Turns a project name into a context filter and back; the way back checks itself by rebuilding
 * the filter from the extracted name.
 */
#include "taskwarrior/task_context.h"

#include <string_view>

namespace {

constexpr std::string_view kPrefix = "project.is:";

}  // namespace

std::optional<std::string> OVTaskFilterForProject(const std::string& name) {
  if (name.empty()) return std::nullopt;
  bool single = false;
  bool dbl = false;
  // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and refused as control characters.
  for (unsigned char c : name) {
    if ((c < 0x20 && c != '\t') || c == 0x7F || c == '\\' || c == '#') return std::nullopt;
    single = single || c == '\'';
    dbl = dbl || c == '"';
  }
  if (single && dbl) return std::nullopt;
  const char quote = single ? '"' : '\'';
  return std::string(kPrefix) + quote + name + quote;
}

std::optional<std::string> OVProjectFromTaskFilter(const std::string& filter) {
  if (filter.size() < kPrefix.size() + 3 || filter.compare(0, kPrefix.size(), kPrefix) != 0) {
    return std::nullopt;
  }
  std::string name = filter.substr(kPrefix.size() + 1, filter.size() - kPrefix.size() - 2);
  // Rebuilding also rejects needless double quotes: project.is:"home" yields home, which rebuilds
  // with single quotes.
  if (OVTaskFilterForProject(name) != filter) return std::nullopt;
  return name;
}
