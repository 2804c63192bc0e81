#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

// What a finished child process left behind.
struct OVProcessResult {
  int status = -1;  // the exit status, or 128 + the signal number when a signal ended it
  std::string out;  // standard output, every byte
  std::string err;  // standard error, every byte
  // One stream passed `maxOutput` bytes: the child was killed and `out`/`err` are cut short.
  bool outputTooLarge = false;
};

// Runs the program argv[0] (searched on PATH when it holds no slash) with the other entries as
// its arguments, never through a shell. Standard input and the environment are inherited.
// Standard output and standard error are read to their ends at the same time, so neither pipe
// can fill up and block the child while the other is read; then the child is waited for,
// without a time limit. A child that writes more than `maxOutput` bytes to either stream is
// killed at once and its result says `outputTooLarge`, so that no output can grow without
// bound. Fails only when the program cannot be started or its pipes cannot be read: `error`
// then carries the launch or read error with its own domain, code and message.
std::optional<OVProcessResult> OVRunProcess(const std::vector<std::string>& argv,
                                            OVStoreError* error,
                                            std::size_t maxOutput = std::size_t{32} << 20);

// Runs a program like OVRunProcess and returns its exit status, but with standard input from
// /dev/null and both output streams discarded. For programs that hand their streams on to
// long-lived children (a URL opener launching an application): waiting for captured pipes to
// close would wait for the application.
std::optional<int> OVRunProcessQuietly(const std::vector<std::string>& argv, OVStoreError* error);
