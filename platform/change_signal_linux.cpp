/*
 * Emits one D-Bus signal without arguments on the session bus, then gives it up to two seconds to
 * leave.
 */
#include "platform/change_signal.h"

#include "platform/session_bus_linux.h"

void OVPostChangeNotification() {
  OVBusPtr bus = OVOpenSessionBus();
  if (!bus) return;
  if (OVSdBusLibrary()->emit_signal(bus.get(), "/com/pelmark/Orvanta", "com.pelmark.Orvanta",
                                    "changed", nullptr) < 0) {
    return;
  }
  OVFlushSessionBus(bus.get(), std::chrono::seconds(2));
}
