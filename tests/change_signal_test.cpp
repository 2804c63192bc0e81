// The change notification as other processes see it: a signal on the session bus. Runs inside
// a private bus that ctest starts with dbus-run-session.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/expect_json.h"
#include "tests/support/world.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Signal {
  std::string path;
  std::string interface;
  std::string member;
  std::string signature;
};

// Listens on the test's own session bus for every signal of the application's interface.
class SignalListener {
 public:
  SignalListener() {
    if (sd_bus_open_user(&bus_) < 0) return;
    if (sd_bus_match_signal(bus_, nullptr, nullptr, nullptr, "com.pelmark.Orvanta", nullptr,
                            &SignalListener::onSignal, this) < 0) {
      bus_ = sd_bus_flush_close_unref(bus_);
    }
  }
  ~SignalListener() { sd_bus_flush_close_unref(bus_); }

  bool ready() const { return bus_ != nullptr; }

  // Waits until `count` signals have arrived or `limit` has passed, then keeps listening for
  // `settle` longer so that a surplus signal shows.
  const std::vector<Signal>& await(std::size_t count, milliseconds limit, milliseconds settle) {
    pump([&] { return signals_.size() >= count; }, limit);
    pump([] { return false; }, settle);
    return signals_;
  }

 private:
  template <class Done>
  void pump(Done done, milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline) {
      int r = sd_bus_process(bus_, nullptr);
      if (r < 0) return;
      if (r > 0) continue;
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
      if (left.count() > 0) sd_bus_wait(bus_, static_cast<uint64_t>(left.count()));
    }
  }

  static int onSignal(sd_bus_message* message, void* self, sd_bus_error*) {
    auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    static_cast<SignalListener*>(self)->signals_.push_back(
        {text(sd_bus_message_get_path(message)), text(sd_bus_message_get_interface(message)),
         text(sd_bus_message_get_member(message)), text(sd_bus_message_get_signature(message, 1))});
    return 0;
  }

  sd_bus* bus_ = nullptr;
  std::vector<Signal> signals_;
};

// A world whose commands reach the test's session bus.
void joinTheBus(OVTestWorld& world) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr) << "run this test under dbus-run-session";
  world.env["DBUS_SESSION_BUS_ADDRESS"] = address;
}

TEST(ChangeSignal, IntervalChangePostsExactlyOneSignal) {
  SignalListener listener;
  ASSERT_TRUE(listener.ready());
  OVTestWorld world;
  joinTheBus(world);
  OVRunResult run = world.orvanta({"interval", "P", "14"});
  ASSERT_TRUE(OVPrintedOneObject(run));
  ASSERT_EQ(run.status, 0);

  const auto& signals = listener.await(1, milliseconds(5000), milliseconds(500));
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0].path, "/com/pelmark/Orvanta");
  EXPECT_EQ(signals[0].interface, "com.pelmark.Orvanta");
  EXPECT_EQ(signals[0].member, "changed");
  EXPECT_EQ(signals[0].signature, "") << "the signal carries no arguments";
}

TEST(ChangeSignal, OtherSettingsAndFailuresPostNone) {
  SignalListener listener;
  ASSERT_TRUE(listener.ready());
  OVTestWorld world;
  joinTheBus(world);
  const std::vector<std::vector<std::string>> quiet = {
      {"category", "P", "financial"},
      {"category", "P", ""},
      {"exclude", "P"},
      {"include", "P"},
      {"sync-probe"},
      {"sync-status"},
      {"interval", "P", "0"},
      {"interval", "P"},
      {"bogus"},
  };
  for (const auto& args : quiet) {
    OVRunResult run = world.orvanta(args);
    EXPECT_TRUE(OVPrintedOneObject(run)) << args[0];
  }
  // The one signal of a last interval change marks the end: anything the quiet commands had
  // posted would be counted with it.
  ASSERT_EQ(world.orvanta({"interval", "P", "21"}).status, 0);
  const auto& signals = listener.await(1, milliseconds(5000), milliseconds(500));
  EXPECT_EQ(signals.size(), 1u);
}

// A request and its withdrawal each post one signal, so that an open panel shows the project
// that became due; the usage failures of either post none.
TEST(ChangeSignal, ReviewRequestsPostOneSignalEach) {
  SignalListener listener;
  ASSERT_TRUE(listener.ready());
  OVTestWorld world;
  joinTheBus(world);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"request-review"}, {"request-review", ""}, {"withdraw-request", ""}}) {
    EXPECT_EQ(world.orvanta(args).status, 1) << args.size();
  }
  OVRunResult requested = world.orvanta({"request-review", "P", "Partner asked"});
  ASSERT_TRUE(OVPrintedOneObject(requested));
  ASSERT_EQ(requested.status, 0);
  ASSERT_EQ(world.orvanta({"withdraw-request", "P"}).status, 0);

  const auto& signals = listener.await(2, milliseconds(5000), milliseconds(500));
  ASSERT_EQ(signals.size(), 2u);
  for (const Signal& signal : signals) {
    EXPECT_EQ(signal.path, "/com/pelmark/Orvanta");
    EXPECT_EQ(signal.member, "changed");
  }
}

// A unix socket that takes connections into its backlog and never reads a byte; a client
// cannot tell it from a bus daemon that has stopped answering.
class SilentBus {
 public:
  explicit SilentBus(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~SilentBus() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ready() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

TEST(ChangeSignal, WithoutAWorkingBusTheCommandStillSucceedsQuickly) {
  OVTestWorld world;
  SilentBus silent(world.root + "/silent-bus");
  ASSERT_TRUE(silent.ready());
  struct Case {
    const char* name;
    std::optional<std::string> address;
    milliseconds limit;
  };
  // Bounds with room for a loaded machine and sanitizers: without a bus the command must not
  // even wait for the two-second flush; a bus that never reads must not hold it for sd-bus's
  // ninety seconds.
  const Case cases[] = {
      {"bus disabled", "disabled:", milliseconds(1800)},
      {"no address and no runtime folder", std::nullopt, milliseconds(1800)},
      {"nobody listening", "unix:path=" + world.root + "/no-such-socket", milliseconds(1800)},
      {"garbage address", "neither:here=nor-there", milliseconds(1800)},
      // Gives up writing after about two seconds.
      {"bus that never reads", "unix:path=" + world.root + "/silent-bus", milliseconds(8000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.env["DBUS_SESSION_BUS_ADDRESS"] = c.address;
    const auto start = Clock::now();
    OVRunResult run = world.orvanta({"interval", "P", "14"});
    const auto elapsed = Clock::now() - start;
    EXPECT_LT(elapsed, c.limit);
    ASSERT_TRUE(OVPrintedOneObject(run)) << "nothing is reported";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.json["interval_days"], 14);
  }
  EXPECT_EQ(world.sharedEvents().size(), std::size(cases));
}

}  // namespace
