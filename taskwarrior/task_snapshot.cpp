// Taskwarrior's task list mapped onto the snapshot document, so that everything after the scan
// treats a Taskwarrior project like any other.
#include "taskwarrior/task_snapshot.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_set>
#include <vector>

#include "store/text.h"

namespace {

// A project whose tasks have all ended stays this long, so that running out of next actions
// shows in the review instead of the project vanishing.
constexpr std::chrono::seconds kEndedProjectGrace{2592000};  // 30 days

std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::optional<OVInstant> dateOf(const Json& task, std::string_view key) {
  const Json* member = OVMember(task, key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return OVTaskwarriorDate(member->get_ref<const std::string&>());
}

// Date text without fractional digits, which every reader of the snapshot accepts.
std::string dateText(OVInstant instant) {
  std::string iso = OVISO(instant);  // YYYY-MM-DDTHH:MM:SS.mmmZ
  return iso.substr(0, 19) + "Z";
}

bool isPending(const std::string& status) {
  // Versions before 2.6 gave waiting tasks a status of their own.
  return status == "pending" || status == "waiting";
}

// Ids of the tasks a task depends on: a list, or one comma-separated text in older versions.
std::vector<std::string> dependencies(const Json& task) {
  std::vector<std::string> ids;
  const Json* depends = OVMember(task, "depends");
  if (depends == nullptr) return ids;
  if (depends->is_array()) {
    for (const Json& id : *depends) {
      if (id.is_string()) ids.push_back(id.get<std::string>());
    }
  } else if (depends->is_string()) {
    std::string_view rest = depends->get_ref<const std::string&>();
    while (!rest.empty()) {
      std::size_t comma = rest.find(',');
      std::string piece = OVTrim(rest.substr(0, comma));
      if (!piece.empty()) ids.push_back(std::move(piece));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return ids;
}

bool sameTagIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct Project {
  Json children = Json::array();
  std::optional<OVInstant> created;
  std::optional<OVInstant> modified;
  std::optional<OVInstant> due;
  std::optional<OVInstant> lastEnded;
  int pending = 0;
  int startingLater = 0;
  std::optional<OVInstant> earliestLaterStart;
  int someday = 0;
  // Tags carried by every pending task so far, in the first pending task's order.
  std::vector<std::string> commonTags;
};

template <typename Pick>
void keep(std::optional<OVInstant>& kept, std::optional<OVInstant> value, Pick pick) {
  if (value) kept = kept ? pick(*kept, *value) : *value;
}

}  // namespace

std::optional<OVInstant> OVTaskwarriorDate(std::string_view text) {
  if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z') return std::nullopt;
  auto year = digits(text, 0, 4);
  auto month = digits(text, 4, 2);
  auto day = digits(text, 6, 2);
  auto hour = digits(text, 9, 2);
  auto minute = digits(text, 11, 2);
  auto second = digits(text, 13, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return OVInstant(std::chrono::sys_days(date)) + std::chrono::hours(*hour) +
         std::chrono::minutes(*minute) + std::chrono::seconds(*second);
}

Json OVSnapshotFromTaskExport(const Json& tasks, OVInstant now) {
  const Json none = Json::array();
  const Json& list = tasks.is_array() ? tasks : none;

  std::unordered_set<std::string> pendingIDs;
  for (const Json& task : list) {
    if (!task.is_object() || !isPending(OVText(task, "status").value_or(""))) continue;
    if (auto uuid = OVNonEmptyText(task, "uuid")) pendingIDs.insert(*uuid);
  }

  std::map<std::string, Project> projects;
  for (const Json& task : list) {
    if (!task.is_object()) continue;
    std::optional<std::string> name = OVNonEmptyText(task, "project");
    if (!name) continue;
    const std::string status = OVText(task, "status").value_or("");
    // A recurring template is no task of its own; its instances are.
    if (status == "recurring") continue;
    Project& project = projects[*name];
    keep(project.created, dateOf(task, "entry"), [](auto a, auto b) { return std::min(a, b); });
    keep(project.modified, dateOf(task, "modified"), [](auto a, auto b) { return std::max(a, b); });

    Json todo = {{"status", isPending(status) ? "open" : status}};
    if (auto title = OVText(task, "description")) todo["title"] = *title;
    // What a reviewer acts on: the task's UUID and the number `task` shows, its priority, tags,
    // annotations and urgency.
    if (auto uuid = OVNonEmptyText(task, "uuid")) todo["id"] = *uuid;
    if (const int64_t number = OVInteger(task, "id"); number > 0) todo["number"] = number;
    if (auto priority = OVNonEmptyText(task, "priority")) todo["priority"] = *priority;
    if (const Json* annotations = OVList(task, "annotations")) {
      todo["annotation_count"] = annotations->size();
    }
    if (const Json* urgency = OVMember(task, "urgency"); urgency && urgency->is_number()) {
      todo["urgency"] = *urgency;
    }
    if (!isPending(status)) {
      auto ended = dateOf(task, "end");
      if (!ended) ended = dateOf(task, "modified");
      if (ended && status == "completed") todo["completion_date"] = dateText(*ended);
      keep(project.lastEnded, ended, [](auto a, auto b) { return std::max(a, b); });
      project.children.push_back(std::move(todo));
      continue;
    }

    const std::optional<OVInstant> wait = dateOf(task, "wait");
    std::optional<OVInstant> start = wait;
    keep(start, dateOf(task, "scheduled"), [](auto a, auto b) { return std::max(a, b); });
    if (start) todo["activation_date"] = dateText(*start);
    // Hidden from the user's lists until then, not merely planned for later.
    if (start && *start > now && start == wait) todo["waiting"] = true;
    if (auto due = dateOf(task, "due")) todo["due_date"] = dateText(*due);
    const std::vector<std::string> depends = dependencies(task);
    if (std::any_of(depends.begin(), depends.end(),
                    [&](const std::string& id) { return pendingIDs.count(id) != 0; })) {
      todo["blocked"] = true;
    }
    keep(project.due, dateOf(task, "due"), [](auto a, auto b) { return std::min(a, b); });

    std::vector<std::string> tags;
    if (const Json* list_ = OVList(task, "tags")) {
      for (const Json& tag : *list_) {
        // A comma would split the tag in two in the snapshot's one-text tag list.
        if (tag.is_string() && !tag.get_ref<const std::string&>().empty() &&
            tag.get_ref<const std::string&>().find(',') == std::string::npos) {
          tags.push_back(tag.get<std::string>());
        }
      }
    }
    if (!tags.empty()) todo["tags"] = tags;
    if (project.pending == 0) {
      project.commonTags = tags;
    } else {
      std::erase_if(project.commonTags, [&](const std::string& tag) {
        return std::find(tags.begin(), tags.end(), tag) == tags.end();
      });
    }
    if (std::any_of(tags.begin(), tags.end(),
                    [](const std::string& tag) { return sameTagIgnoringCase(tag, "someday"); })) {
      ++project.someday;
    }
    if (start && *start > now) {
      ++project.startingLater;
      keep(project.earliestLaterStart, start, [](auto a, auto b) { return std::min(a, b); });
    }
    ++project.pending;
    project.children.push_back(std::move(todo));
  }

  Json out = Json::array();
  for (auto& [name, project] : projects) {
    if (project.pending == 0 &&
        (!project.lastEnded || now - *project.lastEnded > kEndedProjectGrace)) {
      continue;
    }
    Json object = {
        {"id", name},
        {"name", name},
        {"children", std::move(project.children)},
        {"is_someday", project.pending > 0 && project.someday == project.pending},
        {"is_upcoming", project.pending > 0 && project.startingLater == project.pending}};
    if (std::size_t dot = name.find('.'); dot != std::string::npos && dot > 0) {
      object["area_name"] = name.substr(0, dot);
    }
    if (project.created) object["creation_date"] = dateText(*project.created);
    if (project.modified) object["modification_date"] = dateText(*project.modified);
    if (project.due) object["due_date"] = dateText(*project.due);
    // Nothing can be done before the first of the later starts: the project starts then, as a
    // project with a future start does elsewhere.
    if (project.pending > 0 && project.startingLater == project.pending) {
      object["activation_date"] = dateText(*project.earliestLaterStart);
    }
    if (project.pending > 0 && !project.commonTags.empty()) {
      std::string joined;
      for (const std::string& tag : project.commonTags) {
        joined += (joined.empty() ? "" : ",") + tag;
      }
      object["tag_names"] = joined;
    }
    out.push_back(std::move(object));
  }
  return Json{{"projects", std::move(out)}, {"scanned_at", OVISO(now)}};
}
