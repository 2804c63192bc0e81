// Early advisories: empty projects at least a day old, reported before their formal review is
// due. Pure apart from the clock.
#include <set>

#include "planning/health.h"
#include "planning/planning.h"
#include "store/store.h"

Json OVReviewStore::earlyAdvisoriesFromSnapshot(const Json& snapshot, const OVEventList& events,
                                                const Json& dueProjects) const {
  return OVAdvisoriesFromStates(snapshot, statesFromEvents(events), dueProjects);
}

Json OVAdvisoriesFromStates(const Json& snapshot, const Json& states, const Json& dueProjects) {
  std::set<std::string, std::less<>> dueIDs;
  if (dueProjects.is_array()) {
    for (const Json& item : dueProjects) {
      if (auto id = OVText(item, "id")) dueIDs.insert(*id);
    }
  }
  const OVInstant now = OVNow();
  const Json noState = Json::object();

  Json advisories = Json::array();
  const Json* projects = OVList(snapshot, "projects");
  if (projects == nullptr) return advisories;
  for (const Json& project : *projects) {
    auto id = OVNonEmptyText(project, "id");
    if (!id || dueIDs.count(*id) != 0 || OVHasTag(project, "Template")) continue;
    dueIDs.insert(*id);  // a project listed twice gets one advisory
    const Json* found = OVObject(states, *id);
    const Json& state = found != nullptr ? *found : noState;
    if (OVBool(state, "excluded")) continue;
    // A project whose to-dos are all completed is not empty.
    if (OVCountTodos(project, now).todos != 0) continue;
    const Json* createdText = OVMember(project, "creation_date");
    auto created = createdText != nullptr ? OVDate(*createdText) : std::nullopt;
    if (!created || OVSecondsBetween(*created, now) < 86400.0) continue;

    auto firstDue = OVText(state, "first_due_at");
    Json item = {
        {"id", *id},
        {"name", OVText(project, "name").value_or(std::string(kOVUntitledProject))},
        {"advisory", std::string(kOVEmptyProjectSignal)},
        {"formal_review_due_at", firstDue ? Json(*firstDue) : Json()},
    };
    advisories.push_back(std::move(item));
  }
  return advisories;
}
