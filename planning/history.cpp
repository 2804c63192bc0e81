// A project's review timeline, and every project's last effective review. Read-only: built
// from the log and the stored snapshot, with no scan.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "planning/health.h"
#include "planning/planning.h"
#include "store/state_fold.h"
#include "store/store.h"

namespace {

// The event types that make up a project's review timeline.
constexpr std::array<std::string_view, 10> kTimelineTypes = {
    "reviewed",         "review_undone",
    "interval_changed", "category_confirmed",
    "category_removed", "excluded",
    "included",         "project_discovered",
    "review_requested", "review_request_withdrawn"};

bool isTimelineType(std::string_view type) {
  return std::find(kTimelineTypes.begin(), kTimelineTypes.end(), type) != kTimelineTypes.end();
}

// An empty text is given out as null, so the member stays present and its lack of a value is
// plain.
Json textOrNull(const std::string& text) {
  return text.empty() ? Json() : Json(text);
}

// The members of a record's detail that the log keeps, for the event's type.
Json detailOf(const OVEvent& event) {
  // An empty object, so a record without detail shows `{}` and not null.
  Json detail = Json::object();
  const OVEventDetail* kept = event.detail.get();
  if (kept == nullptr) return detail;
  const std::string& type = event.eventType;
  // Leaves the key out when the log has no value for it, instead of writing null.
  auto put = [&](const char* key, const std::optional<std::string>& value) {
    if (value) detail[key] = *value;
  };
  if (type == "project_discovered") {
    if (kept->firstDueAt) {
      detail["first_due_at"] = OVDetailValue(*kept->firstDueAt, kept->firstDueAtIsJSON);
    }
  } else if (type == "review_undone") {
    put("target_event_id", kept->targetEventID);
  } else if (type == "interval_changed") {
    detail["days"] = kept->days;
    put("reason", kept->reason);
    if (kept->source) detail["source"] = OVDetailValue(*kept->source, kept->sourceIsJSON);
  } else if (type == "category_confirmed") {
    put("category", kept->category);
  } else if (type == "review_requested") {
    put("reason", kept->reason);
  }
  return detail;
}

// Each snapshot project's name by id (the first listing wins), "Untitled Project" without one.
std::unordered_map<std::string, std::string> snapshotNames(const Json& snapshot) {
  std::unordered_map<std::string, std::string> names;
  if (const Json* projects = OVList(snapshot, "projects")) {
    for (const Json& project : *projects) {
      if (auto id = OVNonEmptyText(project, "id")) {
        names.emplace(*id, OVText(project, "name").value_or(std::string(kOVUntitledProject)));
      }
    }
  }
  return names;
}

// Null means that the snapshot does not list the project, which differs from a listed project
// without a name.
Json nameOf(const std::unordered_map<std::string, std::string>& names, const std::string& id) {
  auto found = names.find(id);
  return found != names.end() ? Json(found->second) : Json();
}

}  // namespace

OVReviewAge OVReviewAgeOfState(const std::string& id, const Json& state) {
  return {id, OVDateMember(state, "last_reviewed_at"), OVDateMember(state, "first_due_at")};
}

// A strict order for std::sort: projects never reviewed come first, then the oldest review. Among
// the never reviewed the earliest first due time leads, and a missing one goes before all of them.
// The id breaks ties, so the result does not depend on the iteration order of an unordered map.
bool OVLongerUnreviewed(const OVReviewAge& a, const OVReviewAge& b) {
  const bool aReviewed = a.lastReviewedAt.has_value();
  if (aReviewed != b.lastReviewedAt.has_value()) return !aReviewed;
  const std::optional<OVInstant>& aSince = aReviewed ? a.lastReviewedAt : a.firstDueAt;
  const std::optional<OVInstant>& bSince = aReviewed ? b.lastReviewedAt : b.firstDueAt;
  if (aSince != bSince) return aSince < bSince;  // nothing sorts before any instant
  return a.id < b.id;
}

// Floor and not truncation: 20 days and 18 hours give 20, and a review half a day after now gives
// -1 instead of 0.
int64_t OVWholeDaysBetween(OVInstant from, OVInstant now) {
  return std::chrono::floor<std::chrono::days>(now - from).count();
}

// Goes through the log twice: first to collect the ids of this project's reviews, then to pick its
// records in log order. An undo record is thereby matched wherever it stands.
Json OVProjectHistory(const OVEventList& events, const Json& snapshot,
                      const std::string& projectID) {
  const OVFoldReplay fold(events);
  // An undo record names the review it undid; one without a project still belongs to the
  // timeline of the project whose review it names.
  std::unordered_set<std::string_view> reviews;
  for (const OVEvent& event : events) {
    if (event.eventType == "reviewed" && event.projectID == projectID) {
      reviews.insert(event.eventID);
    }
  }
  Json timeline = Json::array();
  // Records that belong to no project have an empty id too, so an empty argument would match them;
  // it gets an empty timeline instead.
  if (!projectID.empty()) {
    for (const OVEvent& event : events) {
      if (!isTimelineType(event.eventType)) continue;
      const bool ours =
          event.projectID == projectID ||
          (event.projectID.empty() && event.eventType == "review_undone" && event.detail &&
           event.detail->targetEventID && reviews.count(*event.detail->targetEventID) != 0);
      if (!ours) continue;
      timeline.push_back({
          {"event_id", event.eventID},
          {"event_type", event.eventType},
          {"timestamp", textOrNull(event.timestamp)},
          {"device_id", textOrNull(event.deviceID)},
          {"detail", detailOf(event)},
          {"undone", fold.isUndone(event)},
      });
    }
  }
  // Taken before the list is moved into the result.
  const std::size_t count = timeline.size();
  return Json{{"ok", true},
              {"project_id", projectID},
              {"name", nameOf(snapshotNames(snapshot), projectID)},
              {"event_count", count},
              {"events", std::move(timeline)}};
}

// Replays the whole log to get the states, joins their ids with those of the snapshot, sorts them,
// and then looks up the device of each last review. Undone reviews fall away in the replay, so the
// review named by a state is the effective one.
Json OVHistoryOverview(const OVEventList& events, const Json& snapshot, OVInstant now) {
  OVFoldReplay fold(events);
  for (const OVEvent& event : events) fold.apply(event);
  const Json states = fold.states();
  const auto names = snapshotNames(snapshot);

  // Every project the log knows, and every project of the snapshot.
  std::vector<OVReviewAge> ages;
  std::unordered_set<std::string> listed;
  static const Json noState = Json::object();
  for (const auto& [id, state] : states.items()) {
    ages.push_back(OVReviewAgeOfState(id, state));
    listed.insert(id);
  }
  for (const auto& [id, name] : names) {
    // The insertion succeeds only for ids that the states did not already bring, so no project is
    // listed twice.
    if (listed.insert(id).second) ages.push_back(OVReviewAgeOfState(id, noState));
  }
  std::sort(ages.begin(), ages.end(), OVLongerUnreviewed);

  // The device of each project's last effective review.
  std::unordered_map<std::string_view, std::string_view> devices;
  for (const auto& [id, state] : states.items()) {
    if (const Json* review = OVMember(state, "last_review_event_id")) {
      // The keys are views into `states`, which must stay unchanged as long as the map is used.
      // The device is filled in by the pass over the log below.
      devices.emplace(review->get_ref<const std::string&>(), std::string_view());
    }
  }
  // One pass over the log serves all projects, instead of a search per project.
  for (const OVEvent& event : events) {
    if (event.eventType != "reviewed") continue;
    auto found = devices.find(event.eventID);
    if (found != devices.end()) found->second = event.deviceID;
  }

  Json projects = Json::array();
  for (const OVReviewAge& age : ages) {
    const Json* found = OVObject(states, age.id);
    const Json& state = found != nullptr ? *found : noState;
    Json device;
    if (const Json* review = OVMember(state, "last_review_event_id")) {
      auto known = devices.find(review->get_ref<const std::string&>());
      // Stays null when the review is not in the log or its record names no device.
      if (known != devices.end() && !known->second.empty()) device = std::string(known->second);
    }
    // Passed on as stored, while the days come from the parsed date; a text that is not a date
    // leaves those null.
    const Json* last = OVMember(state, "last_reviewed_at");
    projects.push_back({
        {"id", age.id},
        {"name", nameOf(names, age.id)},
        {"excluded", OVBool(state, "excluded")},
        {"last_reviewed_at", last != nullptr ? *last : Json()},
        {"last_review_device_id", device},
        {"days_since_review",
         age.lastReviewedAt ? Json(OVWholeDaysBetween(*age.lastReviewedAt, now)) : Json()},
    });
  }
  const std::size_t count = projects.size();
  return Json{{"ok", true}, {"project_count", count}, {"projects", std::move(projects)}};
}
