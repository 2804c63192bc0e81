#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>

// Shared by the Linux seams that speak to the session bus.
//
// libsystemd (and the compression and crypto libraries it pulls in) is opened only when a
// signal or a notification is sent, so that commands which send none start without loading it.

// The few sd-bus calls the seams make, resolved from libsystemd at first use.
struct OVSdBus {
  decltype(&sd_bus_open_user) open_user;
  decltype(&sd_bus_close_unref) close_unref;
  decltype(&sd_bus_emit_signal) emit_signal;
  decltype(&sd_bus_process) process;
  decltype(&sd_bus_is_ready) is_ready;
  decltype(&sd_bus_get_n_queued_write) get_n_queued_write;
  decltype(&sd_bus_wait) wait;
  decltype(&sd_bus_message_new_method_call) message_new_method_call;
  decltype(&sd_bus_message_append) message_append;
  decltype(&sd_bus_message_set_expect_reply) message_set_expect_reply;
  decltype(&sd_bus_message_unref) message_unref;
  decltype(&sd_bus_send) send;
  decltype(&sd_bus_call_method) call_method;
  decltype(&sd_bus_set_method_call_timeout) set_method_call_timeout;
  decltype(&sd_bus_message_read) message_read;
  decltype(&sd_bus_message_read_strv) message_read_strv;
  decltype(&sd_bus_error_free) error_free;
  decltype(&sd_bus_call) call;
  decltype(&sd_bus_add_match) add_match;
  decltype(&sd_bus_slot_unref) slot_unref;
  decltype(&sd_bus_message_is_signal) message_is_signal;
  decltype(&sd_bus_error_has_name) error_has_name;
};

// The library's calls, or nullptr when libsystemd cannot be loaded (then there is no bus).
const OVSdBus* OVSdBusLibrary();

struct OVBusCloser {
  void operator()(sd_bus* bus) const { OVSdBusLibrary()->close_unref(bus); }
};
using OVBusPtr = std::unique_ptr<sd_bus, OVBusCloser>;

// Connects to the user's session bus; nullptr when there is none (no address, unreachable,
// or disabled).
OVBusPtr OVOpenSessionBus();

// Writes out everything queued on `bus`, giving up silently at `limit`. sd-bus's own flush
// waits up to its 90-second method timeout on a bus that never reads.
void OVFlushSessionBus(sd_bus* bus, std::chrono::milliseconds limit);
