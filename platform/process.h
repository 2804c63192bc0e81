#pragma once

#include <chrono>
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
  // The time limit passed before both streams ended: the child was killed, output cut short.
  bool timedOut = false;
};

// Where the child's standard input comes from.
enum class OVProcessInput { kInherit, kNull };

// Runs the program argv[0] (searched on PATH when it holds no slash) with the other entries as
// its arguments, never through a shell. The environment is inherited, and standard input too
// unless `input` says /dev/null. Standard output and standard error are read to their ends at
// the same time, so neither pipe can fill up and block the child while the other is read; then
// the child is waited for. A child that writes more than `maxOutput` bytes to either stream is
// killed at once and its result says `outputTooLarge`, so that no output can grow without
// bound; with a non-zero `timeLimit`, a child whose streams are still open when it passes is
// killed and its result says `timedOut` (zero: no limit). Fails only when the program cannot
// be started or its pipes cannot be read: `error` then carries the launch or read error with
// its own domain, code and message.
std::optional<OVProcessResult> OVRunProcess(const std::vector<std::string>& argv,
                                            OVStoreError* error,
                                            std::size_t maxOutput = std::size_t{32} << 20,
                                            OVProcessInput input = OVProcessInput::kInherit,
                                            std::chrono::milliseconds timeLimit = {});

// Runs a program like OVRunProcess and returns its exit status, but with standard input from
// /dev/null and both output streams discarded. For programs that hand their streams on to
// long-lived children (a URL opener launching an application): waiting for captured pipes to
// close would wait for the application.
std::optional<int> OVRunProcessQuietly(const std::vector<std::string>& argv, OVStoreError* error);

// When the process `pid` started, in the system's own clock ticks since boot: with the pid, it
// names one process, as a pid alone does not once the system reuses it. Nothing when no such
// process runs (a zombie that only waits to be reaped counts as ended).
std::optional<unsigned long long> OVProcessStartTime(long pid);
