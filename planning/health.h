#pragma once

#include <cstdint>
#include <string_view>

#include "store/clock.h"
#include "store/json.h"

// Free helpers of review planning. All of them read a snapshot project object, which comes from
// outside: a member of the wrong type counts as missing, and none of them throws.

// Whether the project's comma-separated `tag_names` text holds `tag` as one whole piece
// (pieces trimmed, empty ones dropped), compared without regard to case.
bool OVHasTag(const Json& project, std::string_view tag);

// The to-dos of a project as the health rules see them. Entries of `children` that are not
// objects are not to-dos.
struct OVTodoCounts {
  int64_t todos = 0;        // entries of `children`
  int64_t open = 0;         // to-dos whose `status` is exactly "open"
  int64_t activeSteps = 0;  // open to-dos without a start, or with a start at or before now
};
OVTodoCounts OVCountTodos(const Json& project, OVInstant now);

// The health signals of a project at `now`, in their fixed order: what the project itself
// shows, whatever its review state. `source` names where the project lives in the texts that
// say so ("Unchanged in Things for at least 90 days").
Json OVHealthSignals(const Json& project, OVInstant now, std::string_view source = "Things");
// The health signals of a project in its review state: "Review requested" first while the
// state holds an open request, then OVHealthSignals. OVReviewStore's healthForProject is this
// with the current time and the configured source.
Json OVHealthSignalsInState(const Json& project, const Json& state, OVInstant now,
                            std::string_view source = "Things");

// Signal texts that other parts of review planning repeat.
inline constexpr std::string_view kOVEmptyProjectSignal = "Empty project is at least 24 hours old";
inline constexpr std::string_view kOVUntitledProject = "Untitled Project";
inline constexpr std::string_view kOVReviewRequestedSignal = "Review requested";
// An open to-do's own `due_date` has passed; after every other signal.
inline constexpr std::string_view kOVOverdueTodosSignal = "Overdue to-dos";
