// Desktop notifications through the freedesktop notification service on the session bus.
#include "platform/notification.h"

#include <cstdint>
#include <memory>

#include "platform/session_bus_linux.h"

void OVPostNotification(const std::string& title, const std::string& body,
                        const std::string& identifier) {
  // The service replaces notifications only by the numeric id it hands out in its reply, which
  // we never wait for, so a text identifier has nothing to map to. Callers post at most one
  // notification per identifier (one a day), so nothing needs replacing.
  (void)identifier;

  OVBusPtr bus = OVOpenSessionBus();
  if (!bus) return;
  const OVSdBus* sd = OVSdBusLibrary();
  sd_bus_message* raw = nullptr;
  if (sd->message_new_method_call(bus.get(), &raw, "org.freedesktop.Notifications",
                                  "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "Notify") < 0) {
    return;
  }
  std::unique_ptr<sd_bus_message, decltype(sd->message_unref)> message(raw, sd->message_unref);
  // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the
  // server's default).
  if (sd->message_append(message.get(), "susssasa{sv}i", "Orvanta", uint32_t{0}, "", title.c_str(),
                         body.c_str(), 0u, 2u, "sound-name", "s", "message-new-instant",
                         "desktop-entry", "s", "com.pelmark.Orvanta", int32_t{-1}) < 0) {
    return;
  }
  // No reply is wanted, so the bus sends no error back when nobody serves the name. Automatic
  // start stays on: notification servers are commonly started by the bus on first use, as
  // every other notifying program relies on.
  if (sd->message_set_expect_reply(message.get(), 0) < 0) return;
  if (sd->send(bus.get(), message.get(), nullptr) < 0) return;
  OVFlushSessionBus(bus.get(), std::chrono::seconds(2));
}
