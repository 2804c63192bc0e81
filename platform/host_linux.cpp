/*
 * Answers questions about the machine and its user from the environment, the password database,
 * /etc/machine-info and /proc. The home folder and the device name are looked up from the
 * preferred source down to a fixed last resort, so neither comes back empty. Nothing is cached: a
 * later call looks again.
 */
#include "platform/host.h"

#include <pwd.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

// Reads PRETTY_HOSTNAME from /etc/machine-info, a shell-style assignment file.
std::string prettyHostName() {
  std::ifstream in("/etc/machine-info");
  std::string line;
  constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
  while (std::getline(in, line)) {
    if (line.rfind(kKey, 0) != 0) continue;
    std::string value = line.substr(kKey.size());
    // The size test keeps a lone quote, which is both first and last character, from being
    // stripped.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      char quote = value.front();
      value = value.substr(1, value.size() - 2);
      // Backslashes escape only inside double quotes: "a\"b" gives a"b, while 'a\b' keeps its
      // backslash.
      if (quote == '"') {
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
          if (value[i] == '\\' && i + 1 < value.size()) ++i;
          unescaped += value[i];
        }
        value = unescaped;
      }
    }
    return value;
  }
  return {};
}

}  // namespace

std::string OVHomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit; the buffer holds the strings that `entry` points to.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr && result->pw_dir != nullptr && *result->pw_dir != '\0') {
    return result->pw_dir;
  }
  return "/";
}

std::string OVDeviceName() {
  std::string name = prettyHostName();
  if (!name.empty()) return name;
  char host[256] = {};
  // The last byte stays zero, since a truncated name may arrive without a terminator.
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') return host;
  return "Mac";
}

std::string OVRandomUUID() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_lower(uuid, text);
  return text;
}

std::string OVExecutablePath() {
  std::vector<char> buffer(4096);
  // readlink adds no terminator, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

const char* OVPlatformDefaultSource() {
  return "taskwarrior";
}

const char* OVPlatformShortcutKeys() {
  return "Alt+Super+R";
}
