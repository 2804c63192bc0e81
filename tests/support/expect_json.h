#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/world.h"

// A command run printed exactly one JSON object, pretty-printed with sorted keys and ended by
// one line feed, on standard output, and nothing on standard error. Parsing also proves the
// output is valid UTF-8.
inline ::testing::AssertionResult OVPrintedOneObject(const OVRunResult& run) {
  if (run.json.is_discarded() || !run.json.is_object()) {
    return ::testing::AssertionFailure()
           << "not one JSON object: [" << run.out << "] stderr [" << run.err << "]";
  }
  if (run.out != run.json.dump(2) + "\n") {
    return ::testing::AssertionFailure() << "not in the pretty, sorted form: [" << run.out << "]";
  }
  if (!run.err.empty()) return ::testing::AssertionFailure() << "stderr: " << run.err;
  return ::testing::AssertionSuccess();
}

// The failure object of a command: exactly `ok` false and `error`, status 1.
inline ::testing::AssertionResult OVFailedWith(const OVRunResult& run, const std::string& message) {
  if (auto printed = OVPrintedOneObject(run); !printed) return printed;
  if (run.status != 1) return ::testing::AssertionFailure() << "status " << run.status;
  if (run.json != Json{{"ok", false}, {"error", message}}) {
    return ::testing::AssertionFailure() << "printed " << run.json.dump();
  }
  return ::testing::AssertionSuccess();
}
