// The one refresh from the project source: store the snapshot, record newly found projects, and
// compute the due queue and the early advisories from the fresh picture.
#include <algorithm>
#include <unordered_set>

#include "planning/planning.h"
#include "store/clock.h"
#include "store/json_file.h"
#include "store/roots.h"
#include "store/store.h"

namespace {

// Seven days of 86400 seconds: a project found after the first scan is first due a week after
// it was created in Things.
constexpr std::chrono::seconds kFirstReviewDelay{604800};

}  // namespace

std::optional<Json> OVReviewStore::scanAndReconcile(OVStoreError* error) {
  return scanAndReconcileKeeping(nullptr, nullptr, error);
}

std::optional<Json> OVReviewStore::scanAndReconcileKeeping(OVEventList* eventsOut, Json* statesOut,
                                                           OVStoreError* error) {
  std::optional<Json> snapshot = scanSource(error);
  if (!snapshot) return std::nullopt;
  if (!OVWriteJSON(*snapshot, OVLocalRoot() + "/snapshot.json", error)) return std::nullopt;
  OVRemoveStaleTemporaries(OVLocalRoot());

  bool hasBaseline = false;
  std::unordered_set<std::string> known;
  OVEventList events = allEvents(nullptr);
  for (const OVEvent& event : events) {
    if (event.eventType == "baseline_initialized") {
      hasBaseline = true;
    } else if (event.eventType == "project_discovered" && !event.projectID.empty()) {
      known.insert(event.projectID);
    }
  }
  const bool firstScan = !hasBaseline;
  // What this run appends joins the list read above instead of a second read of the log.
  std::vector<Json> appended;
  if (firstScan) {
    auto record = appendEventType("baseline_initialized", "",
                                  {{"existing_projects_due_immediately", true}}, error);
    if (!record) return std::nullopt;
    appended.push_back(std::move(*record));
  }

  const OVInstant now = OVNow();
  const Json* projects = OVList(*snapshot, "projects");
  int64_t newProjects = 0;
  if (projects != nullptr) {
    for (const Json& project : *projects) {
      auto id = OVNonEmptyText(project, "id");
      if (!id || known.count(*id) != 0) continue;
      OVInstant firstDue = now;
      if (!firstScan) {
        const Json* created = OVMember(project, "creation_date");
        firstDue = (created != nullptr ? OVDate(*created) : std::nullopt).value_or(now) +
                   kFirstReviewDelay;
      }
      Json detail = {{"first_due_at", OVISO(firstDue)}, {"initial_baseline", firstScan}};
      auto record = appendEventType("project_discovered", *id, detail, error);
      if (!record) return std::nullopt;
      appended.push_back(std::move(*record));
      known.insert(*id);
      ++newProjects;
    }
  }

  if (!appended.empty()) {
    OVEventParser parser;
    for (const Json& record : appended) {
      std::string bytes = OVSerializeJSON(record);
      const std::size_t length = bytes.size();
      bytes.append(OVEventParser::padding(), '\0');
      if (auto event = parser.parse(bytes.data(), length)) events.push_back(std::move(*event));
    }
    std::sort(events.begin(), events.end(), OVEventPrecedes);
  }
  // Both lists come from one fold of the log.
  Json states = statesFromEvents(events);
  Json due = OVDueQueueFromStates(*snapshot, states);
  Json advisories = OVAdvisoriesFromStates(*snapshot, states, due);
  // A missing `scanned_at`, or one that is not a text, is replaced by the current time.
  std::string scannedAt = OVText(*snapshot, "scanned_at").value_or(OVISO(OVNow()));
  const std::size_t dueCount = due.size();
  if (statesOut != nullptr) *statesOut = std::move(states);
  if (eventsOut != nullptr) *eventsOut = std::move(events);
  const std::size_t advisoryCount = advisories.size();
  return Json{
      {"ok", true},
      {"scanned_at", std::move(scannedAt)},
      {"open_project_count", projects != nullptr ? projects->size() : std::size_t{0}},
      {"new_project_count", newProjects},
      {"due_project_count", dueCount},
      {"due_projects", std::move(due)},
      {"advisory_project_count", advisoryCount},
      {"advisory_projects", std::move(advisories)},
  };
}

std::optional<Json> OVReviewStore::dueProjects(OVStoreError* error) {
  std::optional<Json> scan = scanAndReconcile(error);
  if (!scan) return std::nullopt;
  const Json* due = OVList(*scan, "due_projects");
  return due != nullptr ? *due : Json::array();
}
