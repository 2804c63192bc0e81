#pragma once

#include <optional>
#include <string>

#include "store/json.h"

// Helpers shared by the session operations. session.json is outside input: a member of the
// wrong type reads as absent, and nothing here throws.

// A copy of the record's `queue`, or an empty list when it is absent or not a list.
Json OVSessionQueue(const Json& record);

// The current project: the first queue entry when it is a non-empty text. A head of any other
// kind names no project (only a damaged record holds one; the next resume drops it).
std::optional<std::string> OVSessionHead(const Json& queue);

// `active` as the walking operations store it: 1 while projects are left, 0 once the queue is
// empty (numbers, not booleans: stop and undo store booleans).
Json OVActiveForQueue(const Json& queue);

// Whether the walk's latest undoable action is a to-do change rather than the last review.
bool OVSessionTodoChangeIsLatest(const Json& record);
