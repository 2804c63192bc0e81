// The due queue: which snapshot projects are due for review now, in the order the user meets
// them. Pure apart from the clock and the collation locale taken from the environment.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_set>
#include <vector>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include "planning/health.h"
#include "planning/planning.h"
#include "source/project_source.h"
#include "store/state_fold.h"
#include "store/store.h"

namespace {

// Beyond this a review interval puts the due time past any date a timestamp text can hold;
// refusing it keeps the instant arithmetic from overflowing on a hostile log.
constexpr int64_t kMaxIntervalDays = 10'000'000;

int categoryRank(const Json& category) {
  if (!category.is_string()) return 0;
  const std::string& text = category.get_ref<const std::string&>();
  if (text == "financial") return 100;
  if (text == "job_search") return 90;
  if (text == "health") return 80;
  if (text == "household") return 50;
  return 0;
}

// The collation locale as the C library would choose it: LC_ALL, else LC_COLLATE, else LANG,
// without codeset or modifier. "C", "POSIX" and nothing at all give the root locale.
icu::Locale collationLocale() {
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return icu::Locale::getRoot();
  return icu::Locale(name.c_str());
}

// A collator that ignores case but not accents; nullptr when ICU cannot give one, in which case
// names are compared by ASCII case folding.
std::unique_ptr<icu::Collator> nameCollator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(collationLocale(), status));
  if (U_FAILURE(status) || collator == nullptr) {
    status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || collator == nullptr) return nullptr;
  }
  collator->setStrength(icu::Collator::SECONDARY);
  return collator;
}

bool nameLess(const icu::Collator* collator, const std::string& a, const std::string& b) {
  if (collator != nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = collator->compareUTF8(a, b, status);
    if (U_SUCCESS(status)) return result == UCOL_LESS;
  }
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
  });
}

}  // namespace

Json OVReviewStore::dueProjectsFromSnapshot(const Json& snapshot, const OVEventList& events) const {
  return OVDueQueueFromStates(snapshot, statesFromEvents(events));
}

int64_t OVAppliedInterval(const Json& state) {
  int64_t interval = OVInteger(state, "interval_days");
  return interval <= 0 ? kOVDefaultIntervalDays : interval;
}

// The last review plus the interval once reviewed, else the first due time from discovery.
std::optional<OVInstant> OVScheduledDueTimeOfState(const Json& state) {
  if (auto reviewed = OVDateMember(state, "last_reviewed_at")) {
    const int64_t intervalDays = OVAppliedInterval(state);
    if (intervalDays > kMaxIntervalDays) return std::nullopt;
    return *reviewed + std::chrono::days(intervalDays);
  }
  return OVDateMember(state, "first_due_at");
}

// An open review request makes the project due from the request, whatever its interval and
// last review; it never makes a project that was due earlier due later.
std::optional<OVInstant> OVDueTimeOfState(const Json& state) {
  std::optional<OVInstant> due = OVScheduledDueTimeOfState(state);
  auto requested = OVDateMember(state, "review_requested_at");
  if (requested && (!due || *requested < *due)) due = requested;
  return due;
}

std::vector<OVDueCandidate> OVDueCandidates(const Json& snapshot, const Json& states) {
  static const Json noState = Json::object();
  std::vector<OVDueCandidate> candidates;
  std::unordered_set<std::string> seen;
  const Json* projects = OVList(snapshot, "projects");
  if (projects == nullptr) return candidates;
  for (const Json& project : *projects) {
    auto id = OVNonEmptyText(project, "id");
    if (!id || OVHasTag(project, "Template")) continue;
    // A snapshot that lists a project twice still has it reviewed once.
    if (!seen.insert(*id).second) continue;
    const Json* found = OVObject(states, *id);
    const Json& state = found != nullptr ? *found : noState;
    if (OVBool(state, "excluded")) continue;
    const Json* category = OVMember(state, "category");
    candidates.push_back({
        &project,
        &state,
        std::move(*id),
        OVText(project, "name").value_or(std::string(kOVUntitledProject)),
        category != nullptr && category->is_string() ? *category : Json(),
        OVAppliedInterval(state),
        OVDueTimeOfState(state),
    });
  }
  return candidates;
}

void OVSortInReviewOrder(std::vector<const OVDueCandidate*>& candidates) {
  struct Key {
    std::string dueAt;
    int rank;
    const OVDueCandidate* candidate;
  };
  std::vector<Key> keys;
  keys.reserve(candidates.size());
  for (const OVDueCandidate* candidate : candidates) {
    keys.push_back({candidate->dueAt ? OVISO(*candidate->dueAt) : std::string(),
                    categoryRank(candidate->category), candidate});
  }
  // One collator per call: creating one is far costlier than a comparison.
  const std::unique_ptr<icu::Collator> collator = nameCollator();
  std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.dueAt != b.dueAt) return a.dueAt < b.dueAt;
    if (a.rank != b.rank) return a.rank > b.rank;
    return nameLess(collator.get(), a.candidate->name, b.candidate->name);
  });
  for (std::size_t i = 0; i < keys.size(); ++i) candidates[i] = keys[i].candidate;
}

Json OVDueQueueFromStates(const Json& snapshot, const Json& states) {
  const OVInstant now = OVNow();
  const std::vector<OVDueCandidate> candidates = OVDueCandidates(snapshot, states);
  std::vector<const OVDueCandidate*> due;
  for (const OVDueCandidate& candidate : candidates) {
    if (candidate.dueAt && *candidate.dueAt <= now) due.push_back(&candidate);
  }
  OVSortInReviewOrder(due);

  const std::string source = OVSourceDisplayName();
  Json queue = Json::array();
  for (const OVDueCandidate* candidate : due) {
    const Json& project = *candidate->project;
    auto area = OVText(project, "area_name");
    queue.push_back({
        {"id", candidate->id},
        {"name", candidate->name},
        {"due_at", OVISO(*candidate->dueAt)},
        {"overdue_days", std::chrono::floor<std::chrono::days>(now - *candidate->dueAt).count()},
        {"interval_days", candidate->intervalDays},
        {"category", candidate->category},
        {"area_name", area ? Json(*area) : Json()},
        {"is_someday", OVBool(project, "is_someday")},
        {"is_upcoming", OVBool(project, "is_upcoming")},
        {"health", OVHealthSignalsInState(project, *candidate->state, now, source)},
    });
  }
  return queue;
}
