// The daily reminder as a notification service receives it. Each test runs inside its own
// private session bus (ctest starts the binary under dbus-run-session) and starts
// python3-dbusmock's notification daemon on it, which records every Notify call.
#include <glib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "tests/daily_fixture.h"

namespace {

using namespace daily_fixture;
using namespace std::chrono_literals;

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

std::string sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr ? address : "";
}

Json readValue(sd_bus_message* message);

// A variant's contents; nullptr for types the reminder never sends.
Json readVariant(sd_bus_message* message) {
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(message, nullptr, &contents) <= 0 ||
      sd_bus_message_enter_container(message, 'v', contents) < 0) {
    return nullptr;
  }
  Json value = readValue(message);
  sd_bus_message_exit_container(message);
  return value;
}

Json readValue(sd_bus_message* message) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(message, &type, &contents) <= 0) return nullptr;
  switch (type) {
    case 's': {
      const char* text = nullptr;
      if (sd_bus_message_read_basic(message, 's', &text) <= 0 || text == nullptr) return nullptr;
      return text;
    }
    case 'u': {
      uint32_t number = 0;
      sd_bus_message_read_basic(message, 'u', &number);
      return number;
    }
    case 'i': {
      int32_t number = 0;
      sd_bus_message_read_basic(message, 'i', &number);
      return number;
    }
    case 'v':
      return readVariant(message);
    case 'a': {
      const std::string signature = contents;
      if (signature == "{sv}") {
        Json object = Json::object();
        sd_bus_message_enter_container(message, 'a', "{sv}");
        while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
          const char* key = nullptr;
          if (sd_bus_message_read_basic(message, 's', &key) > 0 && key != nullptr) {
            object[key] = readVariant(message);
          }
          sd_bus_message_exit_container(message);
        }
        sd_bus_message_exit_container(message);
        return object;
      }
      Json list = Json::array();
      sd_bus_message_enter_container(message, 'a', contents);
      while (sd_bus_message_at_end(message, false) == 0) list.push_back(readValue(message));
      sd_bus_message_exit_container(message);
      return list;
    }
    default:
      sd_bus_message_skip(message, nullptr);
      return nullptr;
  }
}

// python3-dbusmock's notification daemon on this test's private bus, stopped with the object.
class NotificationDaemon {
 public:
  NotificationDaemon() {
    // Debian's interpreter: the one on PATH may lack the dbus module.
    gchar* argv[] = {const_cast<gchar*>("/usr/bin/python3"),
                     const_cast<gchar*>("-m"),
                     const_cast<gchar*>("dbusmock"),
                     const_cast<gchar*>("--template"),
                     const_cast<gchar*>("notification_daemon"),
                     nullptr};
    GError* failure = nullptr;
    if (!g_spawn_async(
            nullptr, argv, nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
            nullptr, nullptr, &pid_, &failure)) {
      ADD_FAILURE() << "could not start dbusmock: " << failure->message;
      g_clear_error(&failure);
      return;
    }
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0) {
      ADD_FAILURE() << "no session bus: run this test under dbus-run-session";
      return;
    }
    bus_.reset(raw);
    // Ready once its mock interface answers: the name is owned and its loop runs.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (methodCalls()) return;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        ADD_FAILURE() << "dbusmock exited at start";
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "dbusmock did not come up";
  }

  ~NotificationDaemon() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  NotificationDaemon(const NotificationDaemon&) = delete;
  NotificationDaemon& operator=(const NotificationDaemon&) = delete;

  // The arguments of every Notify call so far, or nothing when the daemon does not answer.
  std::optional<std::vector<Json>> methodCalls() const {
    if (!bus_) return std::nullopt;
    sd_bus_error failure{};  // SD_BUS_ERROR_NULL, without its C compound literal
    sd_bus_message* raw = nullptr;
    int r = sd_bus_call_method(bus_.get(), "org.freedesktop.Notifications",
                               "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock",
                               "GetMethodCalls", &failure, &raw, "s", "Notify");
    sd_bus_error_free(&failure);
    if (r < 0) return std::nullopt;
    Message reply(raw);
    std::vector<Json> calls;
    sd_bus_message_enter_container(reply.get(), 'a', "(tav)");
    while (sd_bus_message_enter_container(reply.get(), 'r', "tav") > 0) {
      uint64_t timestamp = 0;
      sd_bus_message_read_basic(reply.get(), 't', &timestamp);
      calls.push_back(readValue(reply.get()));
      sd_bus_message_exit_container(reply.get());
    }
    return calls;
  }

  // The Notify calls once `expected` have arrived (or half a minute passed: the wait ends as
  // soon as they are there, however busy the machine), after a short
  // settling time in which a surplus call would show up too. The program hands its request over
  // without waiting, so it may reach the daemon after the program has ended.
  std::vector<Json> callsSettled(std::size_t expected) const {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto calls = methodCalls();
      if (calls && calls->size() >= expected) break;
      std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(300ms);
    return methodCalls().value_or(std::vector<Json>{});
  }

 private:
  GPid pid_ = 0;
  Bus bus_;
};

// What the daemon must receive for one reminder with this body.
Json notifyArguments(const std::string& body) {
  return Json::array(
      {"Orvanta",
       0,
       "",
       kTitle,
       body,
       Json::array(),
       {{"sound-name", "message-new-instant"}, {"desktop-entry", "com.pelmark.Orvanta"}},
       -1});
}

// A world whose runs reach this test's bus.
void joinBus(OVTestWorld& world) {
  world.env["DBUS_SESSION_BUS_ADDRESS"] = sessionBusAddress();
}

TEST(DailyReminder, OneNotificationPerClaimedDay) {
  NotificationDaemon daemon;
  OVTestWorld world;
  prepare(world, 2, 1);
  joinBus(world);
  EXPECT_EQ(world.orvanta({"daily-check"}).json, claimedResult(2, 1));
  std::vector<Json> calls = daemon.callsSettled(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0],
            notifyArguments("2 projects are ready for review; 1 empty-project advisory."));

  EXPECT_EQ(world.orvanta({"daily-check"}).json, claimedElsewhereResult(2, 1));
  EXPECT_EQ(daemon.callsSettled(1).size(), 1u);

  // The next UTC day is claimed and announced anew, with that day's picture: the due projects
  // were closed in Things and two more empty ones appeared.
  prepare(world, 0, 3);
  world.env["ORVANTA_NOW"] = "2024-05-02T00:30:00.000Z";
  EXPECT_EQ(world.orvanta({"daily-check"}).json, claimedResult(0, 3));
  calls = daemon.callsSettled(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], notifyArguments("3 empty projects need attention."));
}

TEST(DailyReminder, AdvisoriesAloneAskForAttention) {
  NotificationDaemon daemon;
  OVTestWorld world;
  prepare(world, 0, 1);
  joinBus(world);
  EXPECT_EQ(world.orvanta({"daily-check"}).json, claimedResult(0, 1));
  std::vector<Json> calls = daemon.callsSettled(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], notifyArguments("1 empty project needs attention."));
}

TEST(DailyReminder, TwoComputersWhoseFilesMetNotifyOnce) {
  NotificationDaemon daemon;
  OVTestWorld first;
  OVTestWorld second;
  second.env["ORVANTA_SHARED_ROOT"] = first.sharedRoot;
  second.sharedRoot = first.sharedRoot;
  second.eventsRoot = first.eventsRoot;
  prepare(first, 1, 0);
  prepare(second, 1, 0);
  joinBus(first);
  joinBus(second);
  EXPECT_EQ(first.orvanta({"daily-check"}).json, claimedResult(1, 0));
  EXPECT_EQ(second.orvanta({"daily-check"}).json, claimedElsewhereResult(1, 0));
  std::vector<Json> calls = daemon.callsSettled(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], notifyArguments("1 project is ready for review."));
  EXPECT_EQ(claims(first).size(), 1u);
}

TEST(DailyReminder, NoNotificationVariableKeepsTheReminderBackButClaimsTheDay) {
  NotificationDaemon daemon;
  OVTestWorld world;
  prepare(world, 1, 0);
  joinBus(world);
  world.env["ORVANTA_NO_NOTIFICATION"] = "";  // present, even empty
  EXPECT_EQ(world.orvanta({"daily-check"}).json, claimedResult(1, 0));
  EXPECT_EQ(claims(world).size(), 1u);
  // The day is spent: a run without the variable stays silent too.
  world.env["ORVANTA_NO_NOTIFICATION"] = std::nullopt;
  EXPECT_EQ(world.orvanta({"daily-check"}).json, claimedElsewhereResult(1, 0));
  EXPECT_TRUE(daemon.callsSettled(0).empty());
}

TEST(DailyReminder, NoNotificationWhenNothingIsFoundOrTheClaimFails) {
  NotificationDaemon daemon;
  OVTestWorld empty;
  prepare(empty, 0, 0);
  joinBus(empty);
  EXPECT_EQ(empty.orvanta({"daily-check"}).json["notified"], false);

  OVTestWorld unwritable;
  prepare(unwritable, 1, 0);
  joinBus(unwritable);
  // With every project already discovered, only the claim needs the outbox, which is gone.
  unwritable.env["ORVANTA_NOW"] = "2024-04-30T09:00:00.000Z";
  unwritable.env["ORVANTA_NO_NOTIFICATION"] = "1";
  ASSERT_EQ(unwritable.orvanta({"daily-check"}).json, claimedResult(1, 0));
  unwritable.env["ORVANTA_NOW"] = kNow;
  unwritable.env["ORVANTA_NO_NOTIFICATION"] = std::nullopt;
  std::filesystem::remove_all(unwritable.outboxRoot);
  unwritable.writeFile(unwritable.outboxRoot, "not a folder");
  EXPECT_EQ(unwritable.orvanta({"daily-check"}).json["ok"], false);

  EXPECT_TRUE(daemon.callsSettled(0).empty());
}

// A bus that answers but has no notification service (none running, none it can start): the
// day stays open and `notified` is false, so that the next run, once the desktop's notifier is
// up, reminds. A bus that never answers cannot tell, and the check claims as before, promptly.
TEST(DailyReminder, AReminderNobodyCouldSeeLeavesTheDayOpen) {
  OVTestWorld world;
  prepare(world, 1, 0);
  joinBus(world);
  const Json unseen = {
      {"ok", true}, {"due_project_count", 1}, {"advisory_project_count", 0}, {"notified", false}};
  for (int run = 0; run < 2; ++run) {
    OVRunResult check = world.orvanta({"daily-check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.json, unseen);
    EXPECT_TRUE(check.err.empty()) << check.err;
    EXPECT_TRUE(claims(world).empty());
  }
  // ORVANTA_NO_NOTIFICATION keeps its meaning: the day is claimed without a notification.
  OVTestWorld quiet;
  prepare(quiet, 1, 0);
  joinBus(quiet);
  quiet.env["ORVANTA_NO_NOTIFICATION"] = "";
  EXPECT_EQ(quiet.orvanta({"daily-check"}).json, claimedResult(1, 0));

  // The notifier came up: the same day is claimed and reminded of once.
  NotificationDaemon daemon;
  EXPECT_EQ(world.orvanta({"daily-check"}).json, claimedResult(1, 0));
  EXPECT_EQ(claims(world).size(), 1u);
  EXPECT_EQ(daemon.callsSettled(1).size(), 1u);
}

TEST(DailyReminder, ADeafBusClaimsPromptly) {
  OVTestWorld deafBus;
  prepare(deafBus, 1, 0);
  // A socket that takes connections into its backlog and never reads from them.
  const std::string socketPath = deafBus.root + "/deaf-bus";
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  deafBus.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socketPath;

  const auto start = std::chrono::steady_clock::now();
  OVRunResult run = deafBus.orvanta({"daily-check"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.json, claimedResult(1, 0));
  EXPECT_TRUE(run.err.empty()) << run.err;
  EXPECT_EQ(claims(deafBus).size(), 1u);
  close(listener);
}

// The reminder names the source the review reads.
TEST(DailyReminder, TheTitleNamesTheSource) {
  NotificationDaemon daemon;
  OVTestWorld world;
  prepare(world, 1, 0);
  joinBus(world);
  world.env["ORVANTA_SOURCE"] = std::nullopt;  // this platform's own: Taskwarrior
  EXPECT_EQ(world.orvanta({"daily-check"}).json, claimedResult(1, 0));
  std::vector<Json> calls = daemon.callsSettled(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][3], "Taskwarrior project review");
}

}  // namespace
