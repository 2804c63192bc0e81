#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>

// Shared by the Linux seams that speak to the session bus.

struct OVBusCloser {
  void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using OVBusPtr = std::unique_ptr<sd_bus, OVBusCloser>;

// Connects to the user's session bus; nullptr when there is none (no address, unreachable,
// or disabled).
OVBusPtr OVOpenSessionBus();

// Writes out everything queued on `bus`, giving up silently at `limit`. sd-bus's own flush
// waits up to its 90-second method timeout on a bus that never reads.
void OVFlushSessionBus(sd_bus* bus, std::chrono::milliseconds limit);
