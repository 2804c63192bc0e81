#include "platform/process.h"

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <memory>

namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using OVSubprocessPtr = std::unique_ptr<GSubprocess, GObjectUnref>;

void setGLibError(OVStoreError* error, GError* failure) {
  if (error != nullptr && failure != nullptr) {
    *error = OVStoreError{g_quark_to_string(failure->domain), failure->code, failure->message};
  }
  g_clear_error(&failure);
}

int exitStatus(GSubprocess* process) {
  if (g_subprocess_get_if_exited(process)) return g_subprocess_get_exit_status(process);
  if (g_subprocess_get_if_signaled(process)) return 128 + g_subprocess_get_term_sig(process);
  return -1;
}

// Starts the child; nullptr with `error` filled when it cannot be started.
OVSubprocessPtr spawn(const std::vector<std::string>& argv, GSubprocessFlags flags,
                      OVStoreError* error) {
  std::vector<const gchar*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GError* failure = nullptr;
  // GSubprocess searches PATH for argv[0] and never involves a shell.
  GSubprocess* process = g_subprocess_newv(args.data(), flags, &failure);
  if (process == nullptr) {
    setGLibError(error, failure);
    return nullptr;
  }
  return OVSubprocessPtr(process);
}

}  // namespace

std::optional<OVProcessResult> OVRunProcess(const std::vector<std::string>& argv,
                                            OVStoreError* error, std::size_t maxOutput) {
  OVSubprocessPtr process = spawn(argv,
                                  static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_INHERIT |
                                                                G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                G_SUBPROCESS_FLAGS_STDERR_PIPE),
                                  error);
  if (!process) return std::nullopt;
  // Both pipes are polled together until each reaches its end, keeping every byte (NUL bytes
  // included) up to the bound; then the child is reaped.
  OVProcessResult result;
  struct Stream {
    int fd;
    std::string* bytes;
  };
  Stream streams[2] = {
      {g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(g_subprocess_get_stdout_pipe(process.get()))),
       &result.out},
      {g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(g_subprocess_get_stderr_pipe(process.get()))),
       &result.err},
  };
  int openStreams = 2;
  int readError = 0;
  char buffer[65536];
  while (openStreams > 0 && !result.outputTooLarge && readError == 0) {
    pollfd fds[2];
    for (int i = 0; i < 2; ++i) fds[i] = {streams[i].fd, POLLIN, 0};
    if (::poll(fds, 2, -1) < 0) {
      if (errno != EINTR) readError = errno;
      continue;
    }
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
  // A child whose output is cut short is ended; GSubprocess reaps it.
  if (openStreams > 0) g_subprocess_force_exit(process.get());
  if (readError != 0) {
    if (error != nullptr) {
      *error = OVStoreError{
          "posix", readError,
          "Could not read the output of \"" + argv.front() + "\": " + std::strerror(readError)};
    }
    return std::nullopt;
  }
  GError* failure = nullptr;
  if (!g_subprocess_wait(process.get(), nullptr, &failure)) {
    setGLibError(error, failure);
    return std::nullopt;
  }
  result.status = exitStatus(process.get());
  return result;
}

std::optional<int> OVRunProcessQuietly(const std::vector<std::string>& argv, OVStoreError* error) {
  OVSubprocessPtr process = spawn(argv,
                                  static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                                G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                  error);
  if (!process) return std::nullopt;
  GError* failure = nullptr;
  if (!g_subprocess_wait(process.get(), nullptr, &failure)) {
    setGLibError(error, failure);
    return std::nullopt;
  }
  return exitStatus(process.get());
}
