#include "platform/process.h"

#include <gio/gio.h>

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

std::string bytesText(GBytes* bytes) {
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text = data != nullptr ? std::string(data, size) : std::string();
  g_bytes_unref(bytes);
  return text;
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
                                            OVStoreError* error) {
  OVSubprocessPtr process = spawn(argv,
                                  static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_INHERIT |
                                                                G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                G_SUBPROCESS_FLAGS_STDERR_PIPE),
                                  error);
  if (!process) return std::nullopt;
  // communicate() polls both pipes together until each reaches its end, then reaps the child.
  // The byte buffers keep everything, embedded NUL bytes included.
  GBytes* out = nullptr;
  GBytes* err = nullptr;
  GError* failure = nullptr;
  if (!g_subprocess_communicate(process.get(), nullptr, nullptr, &out, &err, &failure)) {
    // Only a read error on our own pipes gets here. Closing them ends a child that is still
    // writing, and GSubprocess reaps it in the background.
    if (out != nullptr) g_bytes_unref(out);
    if (err != nullptr) g_bytes_unref(err);
    setGLibError(error, failure);
    return std::nullopt;
  }
  OVProcessResult result;
  result.out = bytesText(out);
  result.err = bytesText(err);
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
