#pragma once

// The generated log that the benchmarks measure: a snapshot of 300 projects, and `total` event
// files (a baseline, one discovery per project, then reviews, interval changes, categories,
// undos and daily claims in a fixed random order), so that every benchmark reads the same kind
// of log.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/host.h"
#include "store/clock.h"
#include "store/json.h"

struct OVBenchLog {
  std::size_t eventCount = 0;
  std::size_t logBytes = 0;
};

// Writes the snapshot to `fixture` and the event files into `events` (which must exist).
inline OVBenchLog OVWriteBenchLog(const std::string& events, const std::string& fixture,
                                  std::size_t total) {
  constexpr int kProjects = 300;
  OVBenchLog log;
  std::mt19937 random(42);
  const OVInstant start = *OVDateFromText("2020-01-01T00:00:00.000Z");
  Json projects = Json::array();
  std::vector<std::string> ids, reviews;
  for (int i = 0; i < kProjects; ++i) {
    ids.push_back("P" + std::to_string(100000 + i) + "xYz7QkLmN2");
    projects.push_back({{"id", ids.back()},
                        {"name", "Project " + std::to_string(i)},
                        {"creation_date", "2019-06-01T10:00:00.000Z"},
                        {"modification_date", "2024-04-01T10:00:00.000Z"},
                        {"tag_names", i % 7 == 0 ? "Waiting, Work" : "Work"},
                        {"children", Json::array({{{"status", "open"}}})}});
  }
  std::ofstream(fixture) << Json{{"projects", projects}, {"scanned_at", "2024-05-01T09:00:00Z"}};

  auto write = [&](const std::string& type, const std::string& project, const Json& detail,
                   std::size_t index) {
    Json record = {{"schema_version", 1},
                   {"event_id", OVRandomUUID()},
                   {"event_type", type},
                   {"timestamp", OVISO(start + std::chrono::minutes(index * 7))},
                   {"device_id", "Bench Computer"}};
    if (!project.empty()) record["project_id"] = project;
    if (!detail.empty()) record["detail"] = detail;
    const std::string bytes = OVSerializeJSON(record) + "\n";
    std::ofstream(events + "/" + record["event_id"].get<std::string>() + ".json") << bytes;
    log.logBytes += bytes.size();
    if (type == "reviewed") reviews.push_back(record["event_id"]);
  };
  std::size_t index = 0;
  write("baseline_initialized", "", {{"existing_projects_due_immediately", true}}, index++);
  for (const std::string& id : ids) {
    write("project_discovered", id, {{"first_due_at", OVISO(start)}, {"initial_baseline", true}},
          index++);
  }
  while (index < total) {
    const std::string& id = ids[random() % ids.size()];
    unsigned kind = random() % 100;
    if (kind < 70) {
      write("reviewed", id, Json::object(), index++);
    } else if (kind < 78) {
      write("interval_changed", id, {{"days", 7 + random() % 30}, {"source", "manual"}}, index++);
    } else if (kind < 83) {
      write("category_confirmed", id, {{"category", "household"}}, index++);
    } else if (kind < 88 && !reviews.empty()) {
      write("review_undone", id, {{"target_event_id", reviews[random() % reviews.size()]}},
            index++);
    } else {
      write("reminder_claimed", "", {{"day", "2024-01-01"}, {"due_count", 3}}, index++);
    }
  }
  log.eventCount = index;
  return log;
}

// The floor every figure is measured against: list the events folder and open, read and close
// every file once, one thread. Returns the bytes read.
inline std::size_t OVReadEveryFile(const std::string& events, std::vector<char>& buffer) {
  std::size_t bytes = 0;
  DIR* dir = ::opendir(events.c_str());
  if (dir == nullptr) return 0;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) bytes += std::size_t(n);
    ::close(fd);
  }
  ::closedir(dir);
  return bytes;
}
