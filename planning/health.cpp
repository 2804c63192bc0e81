// Health signals of one snapshot project: short warnings derived from its to-dos, dates and
// tags at one instant. Pure: the snapshot project and "now" are all it reads.
#include "planning/health.h"

#include <unicode/stringoptions.h>
#include <unicode/unistr.h>

#include "source/project_source.h"
#include "store/store.h"
#include "store/text.h"

namespace {

constexpr double kFourteenDays = 1209600.0;
constexpr double kNinetyDays = 7776000.0;
constexpr double kOneDay = 86400.0;

// Case-insensitive equality by full Unicode case folding, so that tags such as "WARTEND" and
// "wartend" or "Straße" and "STRASSE" match as users expect.
bool equalFolded(std::string_view a, const icu::UnicodeString& b) {
  icu::UnicodeString left = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), a.size()));
  return left.caseCompare(b, U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace

bool OVHasTag(const Json& project, std::string_view tag) {
  const Json* member = OVMember(project, "tag_names");
  if (member == nullptr || !member->is_string()) return false;
  std::string_view tags = member->get_ref<const std::string&>();
  icu::UnicodeString wanted =
      icu::UnicodeString::fromUTF8(icu::StringPiece(tag.data(), tag.size()));
  while (true) {
    std::size_t comma = tags.find(',');
    std::string piece = OVTrim(tags.substr(0, comma));
    if (!piece.empty() && equalFolded(piece, wanted)) return true;
    if (comma == std::string_view::npos) return false;
    tags.remove_prefix(comma + 1);
  }
}

OVTodoCounts OVCountTodos(const Json& project, OVInstant now) {
  OVTodoCounts counts;
  const Json* children = OVList(project, "children");
  if (children == nullptr) return counts;
  for (const Json& todo : *children) {
    // Every entry is a to-do; one that is not an object has no status, so it is not open.
    ++counts.todos;
    if (!todo.is_object()) continue;
    if (OVText(todo, "status") != "open") continue;
    ++counts.open;
    // A to-do that waits on another is open but cannot be done next.
    if (OVBool(todo, "blocked")) continue;
    auto start = OVDateMember(todo, "activation_date");
    if (!start || *start <= now) ++counts.activeSteps;
  }
  return counts;
}

namespace {

bool hasOverdueTodo(const Json& project, OVInstant now) {
  const Json* children = OVList(project, "children");
  if (children == nullptr) return false;
  for (const Json& todo : *children) {
    if (!todo.is_object() || OVText(todo, "status") != "open") continue;
    if (auto due = OVDateMember(todo, "due_date"); due && *due < now) return true;
  }
  return false;
}

}  // namespace

Json OVHealthSignals(const Json& project, OVInstant now, std::string_view source) {
  const OVTodoCounts counts = OVCountTodos(project, now);
  const bool someday = OVBool(project, "is_someday");
  const bool noActiveStep = counts.activeSteps == 0;
  const auto start = OVDateMember(project, "activation_date");
  // A start at exactly now has begun.
  const bool futureStart = start && *start > now;

  Json signals = Json::array();
  if (counts.todos == 0) {
    signals.push_back("No child to-dos");
  } else if (counts.open == 0) {
    signals.push_back("No open child to-dos");
  }
  if (!someday && noActiveStep && !futureStart) signals.push_back("No currently active next step");
  // Deadlines already passed count as within 14 days.
  if (auto deadline = OVDateMember(project, "due_date");
      deadline && noActiveStep && OVSecondsBetween(now, *deadline) <= kFourteenDays) {
    signals.push_back("Deadline within 14 days but no active next step");
  }
  if (auto modified = OVDateMember(project, "modification_date");
      modified && OVSecondsBetween(*modified, now) >= kNinetyDays) {
    signals.push_back("Unchanged in " + std::string(source) + " for at least 90 days");
  }
  if (!futureStart && OVHasTag(project, "Waiting")) {
    signals.push_back("Waiting without a future start");
  }
  if (auto created = OVDateMember(project, "creation_date");
      counts.todos == 0 && created && OVSecondsBetween(*created, now) >= kOneDay) {
    signals.push_back(std::string(kOVEmptyProjectSignal));
  }
  if (someday) signals.push_back("Someday project");
  if (futureStart) signals.push_back("Future-start project");
  if (hasOverdueTodo(project, now)) signals.push_back(std::string(kOVOverdueTodosSignal));
  return signals;
}

Json OVHealthSignalsInState(const Json& project, const Json& state, OVInstant now,
                            std::string_view source) {
  Json signals = OVHealthSignals(project, now, source);
  // The user asked for this review: that says more than anything the project shows.
  if (OVNonEmptyText(state, "review_requested_at")) {
    signals.insert(signals.begin(), std::string(kOVReviewRequestedSignal));
  }
  return signals;
}

Json OVReviewStore::healthForProject(const Json& project, const Json& state) const {
  // Only an open review request comes from the state; the rest is the project and the time.
  return OVHealthSignalsInState(project, state, OVNow(), OVSourceDisplayName());
}
