#pragma once

#include "store/json.h"

// The due queue and the early advisories from already folded project states (the object from
// project id to state that statesFromEvents returns), so that a caller holding the states
// folds the log once for both.
Json OVDueQueueFromStates(const Json& snapshot, const Json& states);
Json OVAdvisoriesFromStates(const Json& snapshot, const Json& states, const Json& dueProjects);
