// Desktop notifications through the freedesktop notification service on the session bus.
#include "platform/notification.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/session_bus_linux.h"

#include <optional>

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

namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";

// One call to the bus daemon itself; nothing when it fails or does not answer in time.
using OVReply = std::unique_ptr<sd_bus_message, sd_bus_message* (*)(sd_bus_message*)>;
std::optional<OVReply> askBus(sd_bus* bus, const char* member, const char* types, const char* arg) {
  const OVSdBus* sd = OVSdBusLibrary();
  sd_bus_error failure{};  // SD_BUS_ERROR_NULL, without its C compound literal
  sd_bus_message* raw = nullptr;
  const int r = types != nullptr
                    ? sd->call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", member, &failure, &raw, types, arg)
                    : sd->call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", member, &failure, &raw, nullptr);
  sd->error_free(&failure);
  if (r < 0) return std::nullopt;
  return OVReply(raw, sd->message_unref);
}

// Whether the connection finished its handshake within `limit`: sd-bus's own calls wait for it
// without any limit of theirs.
bool readyWithin(sd_bus* bus, std::chrono::milliseconds limit) {
  const OVSdBus* sd = OVSdBusLibrary();
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  while (sd->is_ready(bus) <= 0) {
    const int r = sd->process(bus, nullptr);
    if (r < 0) return false;
    if (r > 0) continue;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (sd->wait(bus, static_cast<uint64_t>(left.count())) < 0) return false;
  }
  return true;
}

}  // namespace

bool OVNotificationServiceMissing() {
  OVBusPtr bus = OVOpenSessionBus();
  if (!bus) return false;
  const OVSdBus* sd = OVSdBusLibrary();
  // A bus that takes the connection but never answers must not hold the check.
  if (!readyWithin(bus.get(), std::chrono::seconds(3))) return false;
  if (sd->set_method_call_timeout(bus.get(), 3'000'000) < 0) return false;
  std::optional<OVReply> owned = askBus(bus.get(), "NameHasOwner", "s", kNotifications);
  if (!owned) return false;
  int hasOwner = 0;
  if (sd->message_read(owned->get(), "b", &hasOwner) < 0 || hasOwner != 0) return false;
  std::optional<OVReply> startable = askBus(bus.get(), "ListActivatableNames", nullptr, nullptr);
  if (!startable) return false;
  char** names = nullptr;
  if (sd->message_read_strv(startable->get(), &names) < 0) return false;
  bool found = false;
  for (char** name = names; name != nullptr && *name != nullptr; ++name) {
    found = found || std::strcmp(*name, kNotifications) == 0;
    std::free(*name);
  }
  std::free(names);
  return !found;
}
