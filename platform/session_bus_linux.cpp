/*
 * Loads libsystemd at run time and uses its sd-bus calls to open and flush a session bus
 * connection. The first request for the call table loads the library and looks up each function by
 * name; later requests get the same result. Opening a bus goes through that table, and flushing
 * alternates between processing and waiting until the queue is empty, a call fails or time runs
 * out.
 */
#include "platform/session_bus_linux.h"

#include <dlfcn.h>

#include <cstdint>

namespace {

template <typename F>
bool resolve(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(::dlsym(library, name));
  return out != nullptr;
}

const OVSdBus* load() {
  void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static OVSdBus calls;
  const bool ok =
      resolve(library, "sd_bus_open_user", calls.open_user) &&
      resolve(library, "sd_bus_close_unref", calls.close_unref) &&
      resolve(library, "sd_bus_emit_signal", calls.emit_signal) &&
      resolve(library, "sd_bus_process", calls.process) &&
      resolve(library, "sd_bus_is_ready", calls.is_ready) &&
      resolve(library, "sd_bus_get_n_queued_write", calls.get_n_queued_write) &&
      resolve(library, "sd_bus_wait", calls.wait) &&
      resolve(library, "sd_bus_message_new_method_call", calls.message_new_method_call) &&
      resolve(library, "sd_bus_message_append", calls.message_append) &&
      resolve(library, "sd_bus_message_set_expect_reply", calls.message_set_expect_reply) &&
      resolve(library, "sd_bus_message_unref", calls.message_unref) &&
      resolve(library, "sd_bus_send", calls.send) &&
      resolve(library, "sd_bus_call_method", calls.call_method) &&
      resolve(library, "sd_bus_set_method_call_timeout", calls.set_method_call_timeout) &&
      resolve(library, "sd_bus_message_read", calls.message_read) &&
      resolve(library, "sd_bus_message_read_strv", calls.message_read_strv) &&
      resolve(library, "sd_bus_error_free", calls.error_free) &&
      resolve(library, "sd_bus_call", calls.call) &&
      resolve(library, "sd_bus_add_match", calls.add_match) &&
      resolve(library, "sd_bus_slot_unref", calls.slot_unref) &&
      resolve(library, "sd_bus_message_is_signal", calls.message_is_signal) &&
      resolve(library, "sd_bus_error_has_name", calls.error_has_name);
  // One missing symbol rejects the whole table, so callers test a single pointer and never an
  // individual call.
  return ok ? &calls : nullptr;
}

}  // namespace

const OVSdBus* OVSdBusLibrary() {
  // Initialised once, even with concurrent first callers; a failed load is remembered as nullptr
  // and not retried.
  static const OVSdBus* calls = load();
  return calls;
}

OVBusPtr OVOpenSessionBus() {
  const OVSdBus* sd = OVSdBusLibrary();
  if (sd == nullptr) return nullptr;
  sd_bus* bus = nullptr;
  if (sd->open_user(&bus) < 0) return nullptr;
  return OVBusPtr(bus);
}

void OVFlushSessionBus(sd_bus* bus, std::chrono::milliseconds limit) {
  // Not checked for null: `bus` must be an open connection, which implies the library loaded.
  const OVSdBus* sd = OVSdBusLibrary();
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  // The deadline is checked on every turn: a peer that keeps sending must not hold us either.
  while (Clock::now() < deadline) {
    int r = sd->process(bus, nullptr);
    if (r < 0) return;
    // A positive result means progress was made and more may be pending, so process again before
    // waiting.
    if (r > 0) continue;
    uint64_t queued = 0;
    // An empty queue counts only once the connection is ready, after its handshake.
    if (sd->is_ready(bus) > 0 && sd->get_n_queued_write(bus, &queued) >= 0 && queued == 0) {
      return;
    }
    // sd-bus waits in microseconds: with 150 ms left, this passes 150000.
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    if (sd->wait(bus, static_cast<uint64_t>(left.count())) < 0) return;
  }
}
