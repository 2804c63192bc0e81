#pragma once

#include <optional>

#include "store/error.h"
#include "store/json.h"

class OVReviewStore;

// `Orvanta review`: the walk in the terminal. Starts or resumes it as `start` does (`refresh`
// as its --refresh), then runs the full screen, or the line mode when the terminal is `dumb` or
// unknown to terminfo, until the user leaves; leaving, by key or by SIGINT, SIGTERM or SIGHUP,
// stops the walk as `stop` does and gives the terminal back as it was.
//
// Returns what the caller prints: nothing with `error` filled for a failure object (no
// terminal, the walk could not start, or could not be stopped on leaving), otherwise a
// discarded value, since everything was shown on the terminal. When a signal ended the review,
// that signal is raised again once the terminal is restored, so the caller's shell sees how it
// ended.
std::optional<Json> OVRunTerminalReview(OVReviewStore& store, bool refresh, OVStoreError* error);
