#pragma once

// Worlds prepared for the daily check: a snapshot fixture whose projects the check finds due or
// as early advisories at a pinned time, on a log whose baseline another computer already set
// (so that newly found projects are first due a week after their creation).

#include <string>
#include <vector>

#include "tests/support/world.h"

namespace daily_fixture {

inline constexpr const char* kNow = "2024-05-01T09:00:00.000Z";
inline constexpr const char* kToday = "2024-05-01";
inline constexpr const char* kTitle = "Things project review";

// An event file as another computer writes it.
inline Json eventRecord(const std::string& eventID, const std::string& type,
                        const std::string& timestamp, const Json& detail = nullptr) {
  Json record = {{"schema_version", 1},
                 {"event_id", eventID},
                 {"event_type", type},
                 {"timestamp", timestamp},
                 {"device_id", "Other Computer"}};
  if (!detail.is_null()) record["detail"] = detail;
  return record;
}

inline void writeEvent(const OVTestWorld& world, const std::string& folder, const Json& record) {
  world.writeJSON(folder + "/" + record["event_id"].get<std::string>() + ".json", record);
}

// Gives `world` a snapshot with `due` projects created a month before kNow (due at once) and
// `advisories` empty projects created two days before it (not due for five more days, so each
// is an early advisory), plus one recent project with a to-do that is neither. Pins the clock.
inline void prepare(OVTestWorld& world, int due, int advisories) {
  writeEvent(
      world, world.eventsRoot,
      eventRecord("00000000-0000-4000-8000-000000000001", "baseline_initialized",
                  "2024-01-01T00:00:00.000Z", {{"existing_projects_due_immediately", true}}));
  Json projects = Json::array();
  const Json openTodo = {{"status", "open"}};
  for (int i = 0; i < due; ++i) {
    projects.push_back({{"id", "due-" + std::to_string(i)},
                        {"name", "Due " + std::to_string(i)},
                        {"creation_date", "2024-04-01T09:00:00Z"},
                        {"children", Json::array({openTodo})}});
  }
  for (int i = 0; i < advisories; ++i) {
    projects.push_back({{"id", "empty-" + std::to_string(i)},
                        {"name", "Empty " + std::to_string(i)},
                        {"creation_date", "2024-04-29T09:00:00Z"},
                        {"children", Json::array()}});
  }
  projects.push_back({{"id", "fresh"},
                      {"name", "Fresh"},
                      {"creation_date", "2024-04-30T09:00:00Z"},
                      {"children", Json::array({openTodo})}});
  const std::string path = world.root + "/snapshot-fixture.json";
  world.writeJSON(path, {{"scanned_at", kNow}, {"projects", projects}});
  world.env["ORVANTA_SNAPSHOT_FIXTURE"] = path;
  world.env["ORVANTA_NOW"] = kNow;
}

// The reminder_claimed events of the log (events folder and outbox), in log order.
inline std::vector<Json> claims(const OVTestWorld& world) {
  std::vector<Json> found;
  for (Json& event : world.allEvents()) {
    if (event.value("event_type", "") == "reminder_claimed") found.push_back(std::move(event));
  }
  return found;
}

inline Json claimedResult(int due, int advisories) {
  return {{"ok", true},
          {"due_project_count", due},
          {"advisory_project_count", advisories},
          {"notified", true}};
}

inline Json claimedElsewhereResult(int due, int advisories) {
  return {{"ok", true},
          {"due_project_count", due},
          {"advisory_project_count", advisories},
          {"notified", false},
          {"claimed_elsewhere", true}};
}

}  // namespace daily_fixture
