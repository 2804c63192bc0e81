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

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The arguments of every call of `method` that a python3-dbusmock object recorded, or nothing
// when it does not answer.
std::optional<std::vector<Json>> recordedCalls(sd_bus* bus, const char* name, const char* path,
                                               const char* method) {
  sd_bus_error failure{};  // SD_BUS_ERROR_NULL, without its C compound literal
  sd_bus_message* raw = nullptr;
  int r = sd_bus_call_method(bus, name, path, "org.freedesktop.DBus.Mock", "GetMethodCalls",
                             &failure, &raw, "s", method);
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

// Whether every connection on the bus belongs to a process that is still running; nothing when
// the bus does not answer. A program that has ended and whose connection the bus has dropped
// has had everything it sent handed on first: a call made after this is answered after it.
std::optional<bool> onlyRunningProcessesOnTheBus(sd_bus* bus) {
  char** names = nullptr;
  if (sd_bus_list_names(bus, &names, nullptr) < 0) return std::nullopt;
  bool running = true;
  for (char** name = names; name != nullptr && *name != nullptr; ++name) {
    sd_bus_creds* creds = nullptr;
    pid_t pid = 0;
    if (running && (*name)[0] == ':' &&
        sd_bus_get_name_creds(bus, *name, SD_BUS_CREDS_PID, &creds) >= 0 &&
        sd_bus_creds_get_pid(creds, &pid) >= 0 && kill(pid, 0) != 0 && errno == ESRCH) {
      running = false;
    }
    sd_bus_creds_unref(creds);
    std::free(*name);
  }
  std::free(names);
  return running;
}

// A python3-dbusmock object on this test's private bus, stopped with the object: by default the
// notification daemon's template (which records every Notify call), or `argv` (dbusmock's own
// arguments) with the bus name and object path it serves.
class NotificationDaemon {
 public:
  explicit NotificationDaemon(std::vector<std::string> argv = {"--template", "notification_daemon"},
                              std::string name = "org.freedesktop.Notifications",
                              std::string path = "/org/freedesktop/Notifications")
      : name_(std::move(name)), path_(std::move(path)) {
    // Debian's interpreter: the one on PATH may lack the dbus module.
    std::vector<std::string> words = {"/usr/bin/python3", "-m", "dbusmock"};
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<gchar*> spawnArgv;
    for (std::string& word : words) spawnArgv.push_back(word.data());
    spawnArgv.push_back(nullptr);
    GError* failure = nullptr;
    if (!g_spawn_async(
            nullptr, spawnArgv.data(), nullptr,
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

  // The arguments of every call of `method` so far, or nothing when the mock does not answer.
  std::optional<std::vector<Json>> methodCalls(const char* method = "Notify") const {
    if (!bus_) return std::nullopt;
    return recordedCalls(bus_.get(), name_.c_str(), path_.c_str(), method);
  }

  // The calls of `method` once `expected` have arrived and every program that has ended is off
  // the bus (or half a minute passed: the wait ends as soon as both hold, however busy the
  // machine): then a surplus call of an ended program is there too. The program hands its
  // request over without waiting, so it may reach the mock after the program has ended.
  std::vector<Json> callsSettled(std::size_t expected, const char* method = "Notify") const {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto calls = methodCalls(method);
      if (calls && calls->size() >= expected && bus_ &&
          onlyRunningProcessesOnTheBus(bus_.get()).value_or(false)) {
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    return methodCalls(method).value_or(std::vector<Json>{});
  }

  // Sends a signal from the mocked object, with one unsigned and one text argument.
  void emit(const char* interface, const char* member, uint32_t number, const char* text) const {
    sd_bus_error failure{};
    int r = sd_bus_call_method(bus_.get(), name_.c_str(), path_.c_str(),
                               "org.freedesktop.DBus.Mock", "EmitSignal", &failure, nullptr,
                               "sssav", interface, member, "us", 2, "u", number, "s", text);
    EXPECT_GE(r, 0) << (failure.message != nullptr ? failure.message : "");
    sd_bus_error_free(&failure);
  }

  // Calls a method of the mocked object with one unsigned argument.
  void call(const char* interface, const char* member, uint32_t number) const {
    sd_bus_error failure{};
    int r = sd_bus_call_method(bus_.get(), name_.c_str(), path_.c_str(), interface, member,
                               &failure, nullptr, "u", number);
    EXPECT_GE(r, 0) << (failure.message != nullptr ? failure.message : "");
    sd_bus_error_free(&failure);
  }

 private:
  std::string name_;
  std::string path_;
  GPid pid_ = 0;
  Bus bus_;
};

// A notification daemon that shows actions.
NotificationDaemon daemonWithActions() {
  return NotificationDaemon(
      {"--template", "notification_daemon", "--parameters", R"({"capabilities": "body actions"})"});
}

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
// up, reminds. The bus reads only the tests' own, empty service folder, so a notifier that the
// machine has installed changes nothing. A bus that never answers is no better, and the check
// claims nothing there either, promptly.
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

TEST(DailyReminder, ADeafBusClaimsNothingPromptly) {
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
  EXPECT_EQ(run.json, (Json{{"ok", true},
                            {"due_project_count", 1},
                            {"advisory_project_count", 0},
                            {"notified", false}}));
  EXPECT_TRUE(run.err.empty()) << run.err;
  EXPECT_TRUE(claims(deafBus).empty());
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

// A session bus of this test's own, reading its configuration and service folder only, which
// holds `serviceFiles` (file name and text) from the start.
class PrivateBus {
 public:
  PrivateBus(const std::string& folder,
             const std::vector<std::pair<std::string, std::string>>& serviceFiles)
      : services(folder + "/services") {
    std::filesystem::create_directories(services);
    for (const auto& [name, text] : serviceFiles) std::ofstream(services + "/" + name) << text;
    std::ifstream in(OVSourceRoot() + "/tests/session-bus.conf.in");
    std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string placeholder = "@ORVANTA_TEST_SERVICE_DIR@";
    config.replace(config.find(placeholder), placeholder.size(), services);
    const std::string configPath = folder + "/session.conf";
    std::ofstream(configPath) << config;
    std::string configArgument = "--config-file=" + configPath;
    // A socket path of our own, so that the services it starts can keep standard output.
    const std::string socket = folder + "/socket";
    std::string addressArgument = "--address=unix:path=" + socket;
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"),
                     const_cast<gchar*>("--nofork"),
                     const_cast<gchar*>("--nopidfile"),
                     configArgument.data(),
                     addressArgument.data(),
                     nullptr};
    GError* failure = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH |
                                                G_SPAWN_STDOUT_TO_DEV_NULL),
                       nullptr, nullptr, &pid_, &failure)) {
      ADD_FAILURE() << "could not start dbus-daemon: " << failure->message;
      g_clear_error(&failure);
      return;
    }
    // Listening once the socket is there.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    if (std::filesystem::exists(socket)) address = "unix:path=" + socket;
    EXPECT_FALSE(address.empty()) << "dbus-daemon did not listen";
  }

  ~PrivateBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // A connection of this test to the bus.
  Bus connect() const {
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0) return Bus();
    Bus bus(raw);
    if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
        sd_bus_start(raw) < 0) {
      return Bus();
    }
    return bus;
  }

  std::string services;
  std::string address;

 private:
  GPid pid_ = 0;
};

// The usual case: a notifier that the bus starts on first use, none running yet. The reminder
// starts it and the day is claimed.
TEST(DailyReminder, ANotifierTheBusStartsOnFirstUseClaimsTheDay) {
  OVTestWorld world;
  prepare(world, 1, 0);
  PrivateBus bus(world.root + "/bus",
                 {{"org.freedesktop.Notifications.service",
                   "[D-BUS Service]\nName=org.freedesktop.Notifications\n"
                   "Exec=/usr/bin/python3 -m dbusmock --template notification_daemon\n"}});
  ASSERT_FALSE(bus.address.empty());
  world.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address;
  OVRunResult run = world.orvanta({"daily-check"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.json, claimedResult(1, 0));
  EXPECT_TRUE(run.err.empty()) << run.err;
  EXPECT_EQ(claims(world).size(), 1u);

  // The started notifier got the reminder; then it is ended by its process id.
  Bus reader = bus.connect();
  ASSERT_TRUE(reader);
  std::optional<std::vector<Json>> calls = recordedCalls(
      reader.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "Notify");
  ASSERT_TRUE(calls);
  ASSERT_EQ(calls->size(), 1u);
  EXPECT_EQ(calls->front(), notifyArguments("1 project is ready for review."));
  sd_bus_message* raw = nullptr;
  uint32_t pid = 0;
  if (sd_bus_call_method(reader.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "GetConnectionUnixProcessID", nullptr, &raw, "s",
                         "org.freedesktop.Notifications") >= 0) {
    Message reply(raw);
    if (sd_bus_message_read(reply.get(), "u", &pid) >= 0 && pid > 0) kill(pid_t(pid), SIGTERM);
  }
}

// A notifier that is there by name only shows nothing either: one whose service file the bus
// finds but which exits at once (a notifier started without the desktop's display), and a
// launcher that has no notifier to post through. The day stays open and the launcher is not
// asked.
TEST(DailyReminder, ANotifierThatCannotComeUpClaimsNothing) {
  const Json unseen = {
      {"ok", true}, {"due_project_count", 1}, {"advisory_project_count", 0}, {"notified", false}};
  OVTestWorld world;
  prepare(world, 1, 0);
  {
    PrivateBus bus(world.root + "/bus", {{"org.freedesktop.Notifications.service",
                                          "[D-BUS Service]\nName=org.freedesktop.Notifications\n"
                                          "Exec=/bin/false\n"}});
    ASSERT_FALSE(bus.address.empty());
    world.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address;
    OVRunResult run = world.orvanta({"daily-check"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.json, unseen);
    EXPECT_TRUE(claims(world).empty());
  }
  NotificationDaemon launcher({"com.pelmark.OrvantaLauncher", "/com/pelmark/OrvantaLauncher",
                               "com.pelmark.OrvantaLauncher.Reminder"},
                              "com.pelmark.OrvantaLauncher", "/com/pelmark/OrvantaLauncher");
  sd_bus* raw = nullptr;
  ASSERT_GE(sd_bus_open_user(&raw), 0);
  Bus bus(raw);
  ASSERT_GE(
      sd_bus_call_method(bus.get(), "com.pelmark.OrvantaLauncher", "/com/pelmark/OrvantaLauncher",
                         "org.freedesktop.DBus.Mock", "AddMethod", nullptr, nullptr, "sssss",
                         "com.pelmark.OrvantaLauncher.Reminder", "Remind", "sss", "", ""),
      0);
  joinBus(world);
  EXPECT_EQ(world.orvanta({"daily-check"}).json, unseen);
  EXPECT_TRUE(claims(world).empty());
  EXPECT_TRUE(launcher.callsSettled(0, "Remind").empty());
}

// Where the notifier shows actions, the reminder carries "Review now" (and as its default, a
// click on the reminder itself), and the check, whose process is the only one that hears the
// answer, waits for it: the click asks the panel's bus name for its "review" action; the
// reminder's closing ends the wait with nothing opened.
TEST(DailyReminder, TheCheckWaitsForTheClickOrTheClosing) {
  NotificationDaemon daemon = daemonWithActions();
  // The panel as the bus reaches it, standing in for the real one (tested end to end under X).
  NotificationDaemon panel(
      {"com.pelmark.Orvanta", "/com/pelmark/Orvanta", "org.freedesktop.Application"},
      "com.pelmark.Orvanta", "/com/pelmark/Orvanta");
  sd_bus* raw = nullptr;
  ASSERT_GE(sd_bus_open_user(&raw), 0);
  Bus bus(raw);
  ASSERT_GE(sd_bus_call_method(bus.get(), "com.pelmark.Orvanta", "/com/pelmark/Orvanta",
                               "org.freedesktop.DBus.Mock", "AddMethod", nullptr, nullptr, "sssss",
                               "org.freedesktop.Application", "ActivateAction", "sava{sv}", "", ""),
            0);

  OVTestWorld world;
  prepare(world, 1, 0);
  joinBus(world);
  const std::pair<const char*, bool> answers[] = {
      {"review", true}, {"default", true}, {nullptr, false}};
  uint32_t id = 0;
  for (const auto& [action, opens] : answers) {
    SCOPED_TRACE(action != nullptr ? action : "closed");
    ++id;  // the daemon numbers its notifications from 1
    world.env["ORVANTA_NOW"] = "2024-05-0" + std::to_string(id) + "T09:00:00.000Z";
    std::future<OVRunResult> check =
        std::async(std::launch::async, [&world] { return world.orvanta({"daily-check"}); });
    std::vector<Json> calls = daemon.callsSettled(id);
    ASSERT_EQ(calls.size(), id);
    EXPECT_EQ(calls.back()[5], Json::array({"default", "Review now", "review", "Review now"}));
    // Still waiting for the answer.
    EXPECT_EQ(check.wait_for(300ms), std::future_status::timeout);
    const std::size_t opened =
        panel.methodCalls("ActivateAction").value_or(std::vector<Json>{}).size();
    if (action != nullptr) {
      // An answer to another notification is not ours.
      daemon.emit("org.freedesktop.Notifications", "ActionInvoked", id + 100, action);
      daemon.emit("org.freedesktop.Notifications", "ActionInvoked", id, action);
    } else {
      daemon.call("org.freedesktop.Notifications", "CloseNotification", id);
    }
    ASSERT_EQ(check.wait_for(60s), std::future_status::ready);
    OVRunResult run = check.get();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.json, claimedResult(1, 0));
    EXPECT_TRUE(run.err.empty()) << run.err;
    std::vector<Json> activations = panel.callsSettled(opened + (opens ? 1 : 0), "ActivateAction");
    ASSERT_EQ(activations.size(), opened + (opens ? 1 : 0));
    if (opens) {
      EXPECT_EQ(activations.back(), Json::array({"review", Json::array(), Json::object()}));
    }
  }
  // One notification per check, the last one's included.
  EXPECT_EQ(daemon.callsSettled(id).size(), id);
}

// Under GNOME the reminder goes to the desktop's application notifications for the panel's
// desktop entry, which starts the panel on the click: nothing is left for the check to wait for.
TEST(DailyReminder, TheDesktopsApplicationNotificationsTakeTheReminder) {
  NotificationDaemon daemon = daemonWithActions();
  NotificationDaemon desktop(
      {"org.gtk.Notifications", "/org/gtk/Notifications", "org.gtk.Notifications"},
      "org.gtk.Notifications", "/org/gtk/Notifications");
  sd_bus* raw = nullptr;
  ASSERT_GE(sd_bus_open_user(&raw), 0);
  Bus bus(raw);
  ASSERT_GE(sd_bus_call_method(bus.get(), "org.gtk.Notifications", "/org/gtk/Notifications",
                               "org.freedesktop.DBus.Mock", "AddMethod", nullptr, nullptr, "sssss",
                               "org.gtk.Notifications", "AddNotification", "ssa{sv}", "", ""),
            0);
  OVTestWorld world;
  prepare(world, 2, 0);
  joinBus(world);
  OVRunResult run = world.orvanta({"daily-check"});
  EXPECT_EQ(run.json, claimedResult(2, 0));
  std::vector<Json> added = desktop.callsSettled(1, "AddNotification");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0],
            Json::array({"com.pelmark.Orvanta",
                         "orvanta-2024-05-01",
                         {{"title", kTitle},
                          {"body", "2 projects are ready for review."},
                          {"default-action", "app.review"},
                          {"buttons",
                           Json::array({{{"label", "Review now"}, {"action", "app.review"}}})}}}));
  EXPECT_TRUE(daemon.callsSettled(0).empty());
}

}  // namespace
