#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "store/error.h"

// How long one run of `task` may take.
inline constexpr std::chrono::seconds kOVTaskTimeLimit{60};

// Runs Taskwarrior's `task` from PATH, as one process and never through a shell, with `args`
// after overrides that keep its output stable whatever the user's taskrc says: no
// confirmation, no hooks, no verbose messages, JSON as one array, and neither recurrence nor
// garbage collection, so that reading never adds a task or rewrites the data files. TASKRC and
// TASKDATA reach it unchanged.
//
// `task` never holds Orvanta: its standard input is /dev/null, so it cannot wait for an answer
// from the terminal, and a run still going after `timeLimit` (a lock held elsewhere, a slow
// disk) is killed.
//
// Runs are sequential: this waits for `task` to end, and no face or store operation runs it
// from another thread, so Orvanta's own runs never overlap (Taskwarrior 3 answers overlapping
// runs with "database is locked"). Keep it so: a background read must not run beside a step.
// No lock is taken across processes, so that a `task` that hangs holds no other command.
//
// Returns standard output when `task` exits 0. Every failure is Taskwarrior's own store error
// (kOVErrorTaskwarriorFailed) with a readable message: `task` missing from PATH, a TASKRC or
// TASKDATA that does not exist (checked first, because `task` would create them and answer as
// if there were no tasks), no taskrc at all (`task` would write one), a non-zero exit (its
// trimmed standard error), more than `maxOutput` bytes of output, or no answer within the
// time limit.
std::optional<std::string> OVRunTask(const std::vector<std::string>& args, OVStoreError* error,
                                     std::size_t maxOutput,
                                     std::chrono::seconds timeLimit = kOVTaskTimeLimit);

// The taskrc `task` would read: TASKRC, else ~/.taskrc, else the XDG one. Empty when none
// exists.
std::string OVExistingTaskrc();
