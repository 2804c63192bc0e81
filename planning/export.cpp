// One complete picture for outside tools: every project of a fresh snapshot with its state,
// health and the Things facts behind them, the due queue and this computer's session.
#include "planning/health.h"
#include "source/project_source.h"
#include "store/clock.h"
#include "store/store.h"

namespace {

// A snapshot text shown as the script printed it; null when missing or not a text.
Json textOrNull(const Json& project, std::string_view key) {
  auto text = OVText(project, key);
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

std::optional<Json> OVReviewStore::exportState(OVStoreError* error) {
  // The scan's own fold of the log: the log is read once.
  Json states;
  std::optional<Json> scan = scanAndReconcileKeeping(nullptr, &states, error);
  if (!scan) return std::nullopt;
  const std::optional<Json> snapshot = loadSnapshot(nullptr);

  const std::string source = OVSourceDisplayName();
  Json entries = Json::array();
  const Json* projects = snapshot ? OVList(*snapshot, "projects") : nullptr;
  if (projects != nullptr) {
    for (const Json& project : *projects) {
      const OVInstant now = OVNow();
      const std::string id = OVText(project, "id").value_or("");
      const Json* found = OVObject(states, id);
      const Json state = found != nullptr ? *found : Json::object();
      const OVTodoCounts counts = OVCountTodos(project, now);
      entries.push_back({
          {"id", id},
          {"name", OVText(project, "name").value_or(std::string(kOVUntitledProject))},
          {"state", state},
          {"health", OVHealthSignalsInState(project, state, now, source)},
          {"signals",
           {
               {"area_name", textOrNull(project, "area_name")},
               {"is_someday", OVBool(project, "is_someday")},
               {"is_upcoming", OVBool(project, "is_upcoming")},
               {"creation_date", textOrNull(project, "creation_date")},
               {"modification_date", textOrNull(project, "modification_date")},
               {"activation_date", textOrNull(project, "activation_date")},
               {"due_date", textOrNull(project, "due_date")},
               {"tag_names", OVText(project, "tag_names").value_or("")},
               {"child_count", counts.todos},
               {"open_child_count", counts.open},
               {"active_child_count", counts.activeSteps},
           }},
      });
    }
  }
  const Json* due = OVList(*scan, "due_projects");
  return Json{{"ok", true},
              {"projects", std::move(entries)},
              {"due_projects", due != nullptr ? *due : Json::array()},
              {"session", readSession()}};
}
