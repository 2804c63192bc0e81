// The change notification of the session commands, observed on a private session bus: this
// binary runs under dbus-run-session.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>

#include "tests/session_world.h"

namespace {

// Counts the com.pelmark.Orvanta.changed signals that reach the bus.
class ChangeSignals {
 public:
  ChangeSignals() {
    if (sd_bus_open_user(&bus_) < 0) return;
    sd_bus_add_match(bus_, nullptr,
                     "type='signal',path='/com/pelmark/Orvanta',interface='com.pelmark.Orvanta',"
                     "member='changed'",
                     &ChangeSignals::onSignal, this);
    // The match is in place once the bus has answered this call.
    sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, "");
  }
  ~ChangeSignals() { sd_bus_flush_close_unref(bus_); }
  ChangeSignals(const ChangeSignals&) = delete;
  ChangeSignals& operator=(const ChangeSignals&) = delete;

  bool connected() const { return bus_ != nullptr; }

  // Signals received so far, after waiting up to `patience` for at least `atLeast`.
  int count(int atLeast, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      const auto now = std::chrono::steady_clock::now();
      if (count_ >= atLeast || now >= deadline) return count_;
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
      sd_bus_wait(bus_, static_cast<uint64_t>(left.count()));
    }
  }

 private:
  static int onSignal(sd_bus_message*, void* self, sd_bus_error*) {
    ++static_cast<ChangeSignals*>(self)->count_;
    return 0;
  }
  sd_bus* bus_ = nullptr;
  int count_ = 0;
};

TEST(SessionSignal, OnlyMarkSkipAndUndoAnnounceAChange) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr) << "run under dbus-run-session";
  ChangeSignals signals;
  ASSERT_TRUE(signals.connected());

  OVSessionWorld world;
  world.env["DBUS_SESSION_BUS_ADDRESS"] = address;
  world.setProjectIDs({"A", "B", "C"});
  world.env["ORVANTA_VISIBLE_PROJECT_ID"] = "B";

  struct Step {
    std::vector<std::string> args;
    bool succeeds;
    int signalsAfter;
  };
  const std::vector<Step> steps = {
      {{"start"}, true, 0},
      {{"current"}, true, 0},
      {{"open-current"}, true, 0},
      {{"mark-current"}, false, 0},  // Things shows another project
      {{"mark-current", "--no-verify"}, true, 1},
      {{"skip"}, true, 2},
      {{"undo"}, true, 3},
      {{"undo"}, false, 3},
      {{"stop"}, true, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args[0]);
    OVRunResult run = world.orvanta(step.args);
    EXPECT_EQ(run.status, step.succeeds ? 0 : 1) << run.out;
    // An expected signal is waited for; an unexpected one gets a moment to arrive.
    int seen = signals.count(step.signalsAfter, std::chrono::seconds(5));
    seen = signals.count(seen + 1, std::chrono::milliseconds(300));
    EXPECT_EQ(seen, step.signalsAfter);
  }
}

}  // namespace
