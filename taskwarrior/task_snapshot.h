#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/clock.h"
#include "store/json.h"

// Taskwarrior's basic-format date text (20240601T000000Z) as an instant; nothing for any other
// text, and for a date that does not exist.
std::optional<OVInstant> OVTaskwarriorDate(std::string_view text);

// The snapshot of Taskwarrior's export (the list `task export` prints) at `now`. A project is
// every distinct `project` text of a pending task, plus, for 30 days after its last task ended,
// a project whose tasks are all completed or deleted. Its children are its tasks (recurring
// templates left out); a pending task that depends on another pending task is open but marked
// "blocked". An open to-do carries its own `due_date` (Taskwarrior's due), its later of `wait`
// and `scheduled` as `activation_date`, and `waiting` true when that start is a wait still in
// the future. A project whose pending tasks all start after `now` has the earliest of those
// starts as its `activation_date`. Tasks without a project and entries that are not task
// objects are ignored.
Json OVSnapshotFromTaskExport(const Json& tasks, OVInstant now);
