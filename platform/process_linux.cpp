#include "platform/process.h"

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

void setGLibError(OVStoreError* error, GError* failure) {
  if (error != nullptr && failure != nullptr) {
    *error = OVStoreError{g_quark_to_string(failure->domain), failure->code, failure->message};
  }
  g_clear_error(&failure);
}

void setPosixError(OVStoreError* error, const std::string& what, const std::string& program,
                   int code) {
  if (error != nullptr) {
    *error = OVStoreError{"posix", code,
                          "Could not " + what + " \"" + program + "\": " + std::strerror(code)};
  }
}

// A child started with its own pipes, not yet reaped. GLib's plain spawning lives in libglib
// itself, so running a program loads no object system and no GIO.
struct Child {
  GPid pid = 0;
  int out = -1;
  int err = -1;
};

// Starts the child; false with `error` filled when it cannot be started. Like the GIO
// subprocess this replaced: argv[0] is searched on PATH when it holds no slash, never through
// a shell; our ends of the pipes are closed on exec; the child is reaped by the caller.
bool spawn(const std::vector<std::string>& argv, GSpawnFlags flags, bool pipes, Child* child,
           OVStoreError* error) {
  std::vector<gchar*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<gchar*>(arg.c_str()));
  args.push_back(nullptr);
  if (!argv.empty() && argv.front().find('/') == std::string::npos) {
    flags = static_cast<GSpawnFlags>(flags | G_SPAWN_SEARCH_PATH);
  }
  flags = static_cast<GSpawnFlags>(flags | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_CLOEXEC_PIPES);
  GError* failure = nullptr;
  if (!g_spawn_async_with_pipes_and_fds(nullptr, args.data(), nullptr, flags, nullptr, nullptr, -1,
                                        -1, -1, nullptr, nullptr, 0, &child->pid, nullptr,
                                        pipes ? &child->out : nullptr,
                                        pipes ? &child->err : nullptr, &failure)) {
    setGLibError(error, failure);
    return false;
  }
  return true;
}

// Reaps the child: its exit status, or 128 + the signal that ended it.
std::optional<int> reap(GPid pid, const std::string& program, OVStoreError* error) {
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) {
      setPosixError(error, "wait for", program, errno);
      return std::nullopt;
    }
  }
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

}  // namespace

std::optional<OVProcessResult> OVRunProcess(const std::vector<std::string>& argv,
                                            OVStoreError* error, std::size_t maxOutput,
                                            OVProcessInput input,
                                            std::chrono::milliseconds timeLimit) {
  Child child;
  // Without the inherit flag GLib gives the child /dev/null.
  const GSpawnFlags flags =
      input == OVProcessInput::kInherit ? G_SPAWN_CHILD_INHERITS_STDIN : G_SPAWN_DEFAULT;
  if (!spawn(argv, flags, true, &child, error)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  // Both pipes are polled together until each reaches its end, keeping every byte (NUL bytes
  // included) up to the bound; then the child is reaped.
  OVProcessResult result;
  struct Stream {
    int fd;
    std::string* bytes;
  };
  Stream streams[2] = {{child.out, &result.out}, {child.err, &result.err}};
  int openStreams = 2;
  int readError = 0;
  char buffer[65536];
  while (openStreams > 0 && !result.outputTooLarge && !result.timedOut && readError == 0) {
    pollfd fds[2];
    for (int i = 0; i < 2; ++i) fds[i] = {streams[i].fd, POLLIN, 0};
    int wait = -1;
    if (timeLimit.count() > 0) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.timedOut = true;
        break;
      }
      wait = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX));
    }
    const int ready = ::poll(fds, 2, wait);
    if (ready < 0) {
      if (errno != EINTR) readError = errno;
      continue;
    }
    if (ready == 0) continue;  // the deadline is checked above
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = ::read(streams[i].fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) {
        readError = errno;
        break;
      }
      if (n == 0) {
        streams[i].fd = -1;  // poll ignores negative descriptors
        --openStreams;
        continue;
      }
      if (streams[i].bytes->size() + static_cast<std::size_t>(n) > maxOutput) {
        result.outputTooLarge = true;
        break;
      }
      streams[i].bytes->append(buffer, static_cast<std::size_t>(n));
    }
  }
  // A child whose output is cut short or that ran out of time is ended before it is reaped.
  if (openStreams > 0) ::kill(child.pid, SIGKILL);
  ::close(child.out);
  ::close(child.err);
  std::optional<int> status = reap(child.pid, argv.front(), error);
  if (readError != 0) {
    setPosixError(error, "read the output of", argv.front(), readError);
    return std::nullopt;
  }
  if (!status) return std::nullopt;
  result.status = *status;
  return result;
}

std::optional<int> OVRunProcessQuietly(const std::vector<std::string>& argv, OVStoreError* error) {
  // Standard input comes from /dev/null: GLib's default when it is neither inherited nor piped.
  Child child;
  if (!spawn(argv,
             static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
             false, &child, error)) {
    return std::nullopt;
  }
  return reap(child.pid, argv.front(), error);
}

std::optional<unsigned long long> OVProcessStartTime(long pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(file, stat)) return std::nullopt;
  // The command name in parentheses may hold spaces and parentheses: the fields that follow
  // start after the last ")". They are the state (field 3), then field 4 onwards; the start
  // time is field 22.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  fields >> state;
  if (state == "Z" || state == "X") return std::nullopt;
  std::string skipped;
  for (int field = 4; field < 22; ++field) fields >> skipped;
  unsigned long long start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}
