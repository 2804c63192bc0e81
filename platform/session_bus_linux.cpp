#include "platform/session_bus_linux.h"

#include <cstdint>

OVBusPtr OVOpenSessionBus() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return nullptr;
  return OVBusPtr(bus);
}

void OVFlushSessionBus(sd_bus* bus, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  // The deadline is checked on every turn: a peer that keeps sending must not hold us either.
  while (Clock::now() < deadline) {
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return;
    if (r > 0) continue;
    uint64_t queued = 0;
    if (sd_bus_is_ready(bus) > 0 && sd_bus_get_n_queued_write(bus, &queued) >= 0 && queued == 0) {
      return;
    }
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    if (sd_bus_wait(bus, static_cast<uint64_t>(left.count())) < 0) return;
  }
}
