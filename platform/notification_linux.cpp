// The daily reminder on a freedesktop desktop, over the session bus. Three routes, tried in this
// order, because only some of them outlive this process, which the timer ends soon:
// - the tray launcher (com.pelmark.OrvantaLauncher), which posts the reminder itself and acts on
//   the click for as long as it runs;
// - the desktop's application notifications (org.gtk.Notifications, GNOME), which start the
//   panel by D-Bus activation and call its org.freedesktop.Application ActivateAction on the
//   click;
// - the freedesktop notification service, which reports the click to the poster only: this
//   process waits for it.
#include "platform/notification.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/session_bus_linux.h"

// What the session bus offers for a reminder, asked once before the day is claimed.
struct OVReminderPoster::Bus {
  OVBusPtr bus;
  bool launcher = false;
  bool desktop = false;
  bool notifier = false;
  bool actions = false;  // whether the notifier shows them
};

namespace {

constexpr const char* kDaemon = "org.freedesktop.DBus";
constexpr const char* kDaemonPath = "/org/freedesktop/DBus";
constexpr const char* kLauncher = "com.pelmark.OrvantaLauncher";
constexpr const char* kLauncherPath = "/com/pelmark/OrvantaLauncher";
constexpr const char* kLauncherReminder = "com.pelmark.OrvantaLauncher.Reminder";
constexpr const char* kDesktopNotifications = "org.gtk.Notifications";
constexpr const char* kDesktopNotificationsPath = "/org/gtk/Notifications";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kApplication = "com.pelmark.Orvanta";
constexpr const char* kApplicationPath = "/com/pelmark/Orvanta";
constexpr const char* kApplicationInterface = "org.freedesktop.Application";
// The panel's action, as its bus name offers it and as the desktop names it for the application.
constexpr const char* kReviewAction = "review";
constexpr const char* kDesktopReviewAction = "app.review";

using namespace std::chrono_literals;
// Questions to the bus daemon, and posting to a service that runs.
constexpr auto kAnswerLimit = 3s;
// A call that may make the bus start a service first (a notifier, the launcher's own notifier,
// the panel).
constexpr auto kStartLimit = 25s;
constexpr auto kClickLimit = 10min;

uint64_t micros(std::chrono::microseconds limit) {
  return static_cast<uint64_t>(limit.count());
}

using OVMessage = std::unique_ptr<sd_bus_message, sd_bus_message* (*)(sd_bus_message*)>;

// A method call's message, or nullptr when it cannot be made.
OVMessage newCall(sd_bus* bus, const char* destination, const char* path, const char* interface,
                  const char* member) {
  const OVSdBus* sd = OVSdBusLibrary();
  sd_bus_message* raw = nullptr;
  if (sd->message_new_method_call(bus, &raw, destination, path, interface, member) < 0) {
    return OVMessage(nullptr, sd->message_unref);
  }
  return OVMessage(raw, sd->message_unref);
}

// Sends `call` and waits at most `limit` for its answer: the reply, or nothing with the error's
// name and message in `failure` (when given).
std::optional<OVMessage> callWithin(sd_bus* bus, sd_bus_message* call,
                                    std::chrono::microseconds limit,
                                    std::string* failure = nullptr) {
  const OVSdBus* sd = OVSdBusLibrary();
  sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
  sd_bus_message* raw = nullptr;
  const int r = sd->call(bus, call, micros(limit), &error, &raw);
  if (r < 0 && failure != nullptr) {
    *failure = error.name != nullptr ? std::string(error.name) : std::string(std::strerror(-r));
    if (error.message != nullptr) *failure += std::string(": ") + error.message;
  }
  sd->error_free(&error);
  if (r < 0) return std::nullopt;
  return OVMessage(raw, sd->message_unref);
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
    if (sd->wait(bus, micros(left)) < 0) return false;
  }
  return true;
}

// Whether something owns `name`; nothing when the bus does not answer.
std::optional<bool> hasOwner(sd_bus* bus, const char* name) {
  OVMessage call = newCall(bus, kDaemon, kDaemonPath, kDaemon, "NameHasOwner");
  if (!call || OVSdBusLibrary()->message_append(call.get(), "s", name) < 0) return std::nullopt;
  std::optional<OVMessage> reply = callWithin(bus, call.get(), kAnswerLimit);
  int owned = 0;
  if (!reply || OVSdBusLibrary()->message_read(reply->get(), "b", &owned) < 0) return std::nullopt;
  return owned != 0;
}

// Whether the bus has a service file for `name`, so that a call to it starts the service.
std::optional<bool> startable(sd_bus* bus, const char* name) {
  const OVSdBus* sd = OVSdBusLibrary();
  OVMessage call = newCall(bus, kDaemon, kDaemonPath, kDaemon, "ListActivatableNames");
  if (!call) return std::nullopt;
  std::optional<OVMessage> reply = callWithin(bus, call.get(), kAnswerLimit);
  char** names = nullptr;
  if (!reply || sd->message_read_strv(reply->get(), &names) < 0) return std::nullopt;
  bool found = false;
  for (char** entry = names; entry != nullptr && *entry != nullptr; ++entry) {
    found = found || std::strcmp(*entry, name) == 0;
    std::free(*entry);
  }
  std::free(names);
  return found;
}

// A reminder posted through the freedesktop service, whose answer this process waits for.
struct Pending {
  OVBusPtr bus;
  uint32_t id = 0;
  sd_bus_slot* signals = nullptr;
  bool clicked = false;
  bool closed = false;

  ~Pending() {
    if (signals != nullptr) OVSdBusLibrary()->slot_unref(signals);
  }
};

// The one reminder of this process that waits for its answer (the daily check posts one).
std::unique_ptr<Pending>& pendingReminder() {
  static std::unique_ptr<Pending> pending;
  return pending;
}

int onNotificationSignal(sd_bus_message* message, void* data, sd_bus_error*) {
  const OVSdBus* sd = OVSdBusLibrary();
  auto* pending = static_cast<Pending*>(data);
  uint32_t id = 0;
  if (sd->message_is_signal(message, kNotifications, "ActionInvoked") > 0) {
    const char* action = nullptr;
    if (sd->message_read(message, "us", &id, &action) < 0 || id != pending->id) return 0;
    // The click on the reminder itself, or its button.
    if (action != nullptr &&
        (std::strcmp(action, "default") == 0 || std::strcmp(action, kReviewAction) == 0)) {
      pending->clicked = true;
    }
  } else if (sd->message_is_signal(message, kNotifications, "NotificationClosed") > 0) {
    uint32_t reason = 0;
    if (sd->message_read(message, "uu", &id, &reason) >= 0 && id == pending->id) {
      pending->closed = true;
    }
  }
  return 0;
}

bool postThroughLauncher(sd_bus* bus, const std::string& title, const std::string& body,
                         const std::string& identifier) {
  OVMessage call = newCall(bus, kLauncher, kLauncherPath, kLauncherReminder, "Remind");
  if (!call || OVSdBusLibrary()->message_append(call.get(), "sss", identifier.c_str(),
                                                title.c_str(), body.c_str()) < 0) {
    return false;
  }
  // The launcher answers once its notifier took the reminder, which the bus may start first.
  return callWithin(bus, call.get(), kStartLimit).has_value();
}

bool postThroughDesktop(sd_bus* bus, const std::string& title, const std::string& body,
                        const std::string& identifier) {
  OVMessage call = newCall(bus, kDesktopNotifications, kDesktopNotificationsPath,
                           kDesktopNotifications, "AddNotification");
  // The desktop refuses an application it has no desktop entry for: that is an error answer.
  if (!call || OVSdBusLibrary()->message_append(
                   call.get(), "ssa{sv}", kApplication, identifier.c_str(), 4, "title", "s",
                   title.c_str(), "body", "s", body.c_str(), "default-action", "s",
                   kDesktopReviewAction, "buttons", "aa{sv}", 1, 2, "label", "s",
                   kOVReminderActionLabel, "action", "s", kDesktopReviewAction) < 0) {
    return false;
  }
  return callWithin(bus, call.get(), kAnswerLimit).has_value();
}

// Whether a failed call met a service that owns its name but has not set up its object yet.
bool startingUp(const std::string& failure) {
  return failure.rfind("org.freedesktop.DBus.Error.UnknownObject", 0) == 0 ||
         failure.rfind("org.freedesktop.DBus.Error.UnknownMethod", 0) == 0;
}

// Whether the service shows actions; nothing when it does not answer (the bus starts it first
// when it is startable).
std::optional<bool> showsActions(sd_bus* bus) {
  const OVSdBus* sd = OVSdBusLibrary();
  OVMessage call =
      newCall(bus, kNotifications, kNotificationsPath, kNotifications, "GetCapabilities");
  if (!call) return std::nullopt;
  std::string failure;
  std::optional<OVMessage> reply = callWithin(bus, call.get(), kStartLimit, &failure);
  // A service the bus has just started may own its name a moment before its object is there.
  for (int attempt = 0; !reply && attempt < 20 && startingUp(failure); ++attempt) {
    std::this_thread::sleep_for(100ms);
    OVMessage again =
        newCall(bus, kNotifications, kNotificationsPath, kNotifications, "GetCapabilities");
    if (!again) return std::nullopt;
    reply = callWithin(bus, again.get(), kAnswerLimit, &failure);
  }
  char** capabilities = nullptr;
  if (!reply || sd->message_read_strv(reply->get(), &capabilities) < 0) return std::nullopt;
  bool actions = false;
  for (char** entry = capabilities; entry != nullptr && *entry != nullptr; ++entry) {
    actions = actions || std::strcmp(*entry, "actions") == 0;
    std::free(*entry);
  }
  std::free(capabilities);
  return actions;
}

// Posts through the freedesktop service, which answered whether it shows `actions`; with
// actions, the bus moves into `pending` to wait for the answer.
bool postThroughNotifier(OVBusPtr& bus, bool actions, const std::string& title,
                         const std::string& body, std::unique_ptr<Pending>* pending) {
  const OVSdBus* sd = OVSdBusLibrary();
  auto waiting = std::make_unique<Pending>();
  // Listening before posting: the answer cannot come before we hear it.
  if (actions && sd->add_match(bus.get(), &waiting->signals,
                               "type='signal',interface='org.freedesktop.Notifications',"
                               "path='/org/freedesktop/Notifications'",
                               onNotificationSignal, waiting.get()) < 0) {
    actions = false;
  }
  OVMessage call = newCall(bus.get(), kNotifications, kNotificationsPath, kNotifications, "Notify");
  if (!call) return false;
  // app_name, replaces_id, app_icon, summary, body, actions (key and label pairs; "default" is a
  // click on the reminder itself), hints, expire_timeout (-1: the server's default).
  int r = sd->message_append(call.get(), "susssas", "Orvanta", uint32_t{0}, "", title.c_str(),
                             body.c_str(), actions ? 4u : 0u, "default", kOVReminderActionLabel,
                             kReviewAction, kOVReminderActionLabel);
  if (r < 0 ||
      sd->message_append(call.get(), "a{sv}i", 2u, "sound-name", "s", "message-new-instant",
                         "desktop-entry", "s", kApplication, int32_t{-1}) < 0) {
    return false;
  }
  std::optional<OVMessage> reply = callWithin(bus.get(), call.get(), kAnswerLimit);
  uint32_t id = 0;
  if (!reply || sd->message_read(reply->get(), "u", &id) < 0) return false;
  if (actions) {
    waiting->id = id;
    waiting->bus = std::move(bus);
    *pending = std::move(waiting);
  }
  return true;
}

// Fills in the routes; false when the bus does not answer.
bool findRoutes(OVReminderPoster::Bus& routes) {
  sd_bus* bus = routes.bus.get();
  std::optional<bool> launcher = hasOwner(bus, kLauncher);
  std::optional<bool> desktop = hasOwner(bus, kDesktopNotifications);
  std::optional<bool> notifier = hasOwner(bus, kNotifications);
  if (!launcher || !desktop || !notifier) return false;
  routes.launcher = *launcher;
  routes.desktop = *desktop;
  routes.notifier = *notifier;
  if (!routes.notifier) {
    // Notifiers are commonly started by the bus on first use (dunst, mako,
    // notification-daemon): a service file is as good as a running one.
    std::optional<bool> canStart = startable(bus, kNotifications);
    if (!canStart) return false;
    routes.notifier = *canStart;
  }
  if (routes.notifier) {
    // Asked now, which starts it, rather than after the claim: a service file whose notifier
    // cannot start (one without the desktop's display) shows nothing.
    std::optional<bool> actions = showsActions(bus);
    routes.notifier = actions.has_value();
    routes.actions = actions.value_or(false);
  }
  // The launcher posts through the notifier: without one it cannot show the reminder either.
  routes.launcher = routes.launcher && routes.notifier;
  return true;
}

// Asks the bus to open the review panel on the first due project: the panel's own action,
// which starts it (D-Bus activation) when it is not running. A failure goes to standard error
// with its cause.
void openReview(sd_bus* bus) {
  OVMessage call =
      newCall(bus, kApplication, kApplicationPath, kApplicationInterface, "ActivateAction");
  std::string failure = "the call could not be made";
  if (call &&
      OVSdBusLibrary()->message_append(call.get(), "sava{sv}", kReviewAction, 0u, 0u) >= 0 &&
      callWithin(bus, call.get(), kStartLimit, &failure)) {
    return;
  }
  std::string text = "Orvanta: could not open the review panel: " + failure;
  // The bus started the panel and it ended at once (no display in the bus's environment, as
  // the panel then says on its own standard error), or could not start it at all.
  if (failure.rfind("org.freedesktop.DBus.Error.Spawn.", 0) == 0) {
    text +=
        ". The session bus could not start the panel; if the bus lacks the desktop's display, "
        "run: dbus-update-activation-environment --systemd DISPLAY WAYLAND_DISPLAY XAUTHORITY";
  }
  text += "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

OVReminderPoster::OVReminderPoster(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {}
OVReminderPoster::~OVReminderPoster() = default;

std::unique_ptr<OVReminderPoster> OVReminderPoster::find() {
  auto found = std::make_unique<Bus>();
  found->bus = OVOpenSessionBus();
  if (!found->bus) return nullptr;
  // A bus that takes the connection but never answers must not hold the check.
  if (!readyWithin(found->bus.get(), kAnswerLimit)) return nullptr;
  if (!findRoutes(*found) || !(found->launcher || found->desktop || found->notifier)) {
    return nullptr;
  }
  return std::unique_ptr<OVReminderPoster>(new OVReminderPoster(std::move(found)));
}

bool OVReminderPoster::post(const std::string& title, const std::string& body,
                            const std::string& identifier) {
  if (!bus_ || !bus_->bus) return false;
  sd_bus* bus = bus_->bus.get();
  if (bus_->launcher && postThroughLauncher(bus, title, body, identifier)) return true;
  if (bus_->desktop && postThroughDesktop(bus, title, body, identifier)) return true;
  return bus_->notifier &&
         postThroughNotifier(bus_->bus, bus_->actions, title, body, &pendingReminder());
}

void OVAwaitReminderAnswer() {
  std::unique_ptr<Pending> pending = std::move(pendingReminder());
  if (!pending) return;
  const OVSdBus* sd = OVSdBusLibrary();
  sd_bus* bus = pending->bus.get();
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + kClickLimit;
  while (!pending->clicked && !pending->closed) {
    const int r = sd->process(bus, nullptr);
    if (r < 0) return;  // the bus went away: nobody can answer any more
    if (r > 0) continue;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    if (sd->wait(bus, micros(left)) < 0) return;
  }
  if (pending->clicked) openReview(bus);
}
