// The one table of command words. Nothing else in the program compares command text.
#include "cli/commands.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "source/project_source.h"
#include "store/store.h"
#include "terminal/terminal_review.h"

// Turns the process arguments into one store operation and its JSON result. OVRunCommand looks for
// the row of kCommands that has the word in args[1], then calls the row's lambda through its
// Handler pointer; the lambda picks its arguments by position and hands `error` on to the store.
// The help text and OVCommandSummaries are built from the same rows, while kOVUsage is a literal
// of its own that does not follow the table. A caller asks OVPlainTextFor first, as main does,
// because the help and version words have no row and would end here as the usage failure.
const char* const kOVUsage =
    "Usage: Orvanta scan|due|start [--refresh]|current|mark-current [--no-verify]|skip|stop|undo|"
    "interval PROJECT_ID DAYS [REASON] [SOURCE]|category PROJECT_ID CATEGORY|exclude PROJECT_ID|"
    "include PROJECT_ID|daily-check|export|sync-probe [LABEL]|sync-status|open-current";

namespace {

using Handler = std::optional<Json> (*)(OVReviewStore&, const OVArguments&, OVStoreError*);

// Holds only string views, a count and a plain function pointer, so that kCommands can be
// constexpr. The views point at string literals and stay valid for the whole run. A handler lambda
// must capture nothing, or it would not convert to the pointer.
struct Command {
  std::string_view word;
  std::string_view arguments;    // what follows the word, as the help and the manual show it
  // Must hold no tab or line feed, like the two texts above it: the build's table writer puts a
  // row on one line with tabs between the three.
  std::string_view summary;      // one line for the help and the shell completion
  // 2 means that nothing has to follow the word; 4 means that args[2] and args[3] exist. Handlers
  // index up to this count without a check of their own, so a lambda that reads args[3] needs at
  // least 4 here. It is a lower bound only: a longer list still matches.
  std::size_t minimumArguments;  // entries the list must hold, program path included
  Handler run;
};

// Finds the flag at any position after the program path, so its place among the arguments does not
// matter. The list must not be empty, which OVRunCommand's size test ensures before a handler
// runs.
[[maybe_unused]] bool hasFlag(const OVArguments& args, std::string_view flag) {
  return std::find(args.begin() + 1, args.end(), flag) != args.end();
}

// Only a missing argument gives nothing; one given as empty text comes back as empty text.
std::optional<std::string> argumentAt(const OVArguments& args, std::size_t position) {
  if (position < args.size()) return args[position];
  return std::nullopt;
}

// The optional DAYS argument at position 2, read leniently as `interval` reads its days; a
// value outside 1 to `maximum` (a text without a leading number reads as 0) is the usage
// failure.
std::optional<int64_t> daysArgument(const OVArguments& args, int64_t fallback, int64_t maximum,
                                    OVStoreError* error) {
  // `stats 30` makes three entries, so 30 is read from args[2]; plain `stats` makes two and takes
  // the fallback, 90. With the maximum of 3650, 3650 passes and 3651 fails.
  const int64_t days = args.size() >= 3 ? OVLenientInteger(args[2]) : fallback;
  if (days < 1 || days > maximum) {
    OVSetAppError(error, kOVErrorUsage, kOVUsage);
    return std::nullopt;
  }
  return days;
}

// A review request names its project: an empty PROJECT_ID at position 2 is the usage failure,
// as a missing one is.
bool projectArgument(const OVArguments& args, OVStoreError* error) {
  // Both callers' rows require three entries, so in practice the empty text decides, such as a
  // quoted shell variable that is unset. The size test comes first to keep args[2] in bounds for
  // any other caller.
  if (args.size() >= 3 && !args[2].empty()) return true;
  OVSetAppError(error, kOVErrorUsage, kOVUsage);
  return false;
}

// A to-do change from the arguments: the to-do's id at position 2 (but for an addition), its
// words from `wordsFrom` on, each given to the source as the shell split them.
OVTodoRequest todoRequest(OVTodoRequest::Kind kind, const OVArguments& args,
                          std::size_t wordsFrom) {
  OVTodoRequest request;
  request.kind = kind;
  // Read without a size check: the rows for the other kinds require at least three entries.
  if (kind != OVTodoRequest::Kind::Add) request.todoID = args[2];
  if (wordsFrom < args.size()) request.words.assign(args.begin() + wordsFrom, args.end());
  return request;
}

// In the order a review uses them, which is the order the help and the manual list them in.
constexpr std::array kCommands = {
    Command{"scan", "", "read the projects and print the due queue", 2,
            [](OVReviewStore& store, const OVArguments&, OVStoreError* error) {
              return store.scanAndReconcile(error);
            }},
    Command{"due", "", "scan, then print only the due projects", 2,
            [](OVReviewStore& store, const OVArguments&, OVStoreError* error) {
              std::optional<Json> due = store.dueProjects(error);
              if (!due) return due;
              // Counted before the list is moved into the result, since a moved-from value no
              // longer tells its size.
              const std::size_t count = due->size();
              return std::optional<Json>(Json{
                  {"ok", true}, {"due_project_count", count}, {"due_projects", std::move(*due)}});
            }},
    Command{"start", "[--refresh]", "start or resume the review walk (--refresh: a new queue)", 2,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              return store.startSessionRefreshing(hasFlag(args, "--refresh"), error);
            }},
    Command{"current", "", "the current project of the walk", 2,
            [](OVReviewStore& store, const OVArguments&, OVStoreError* error) {
              // The wrap fixes the lambda's deduced return type to the one Handler names.
              return std::optional<Json>(store.currentSessionItem(error));
            }},
    Command{"open-current", "", "show the current project again", 2,
            [](OVReviewStore& store, const OVArguments&, OVStoreError* error) {
              // Spelled as an empty std::optional<Json> and not std::nullopt: a lambda without a
              // declared return type needs the same type in each return.
              if (!store.openCurrentProject(error)) return std::optional<Json>();
              return std::optional<Json>(Json{{"ok", true}});
            }},
    Command{"mark-current", "[--no-verify]", "record a review of the current project", 2,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              // The flag is negated: without `--no-verify` the store is passed true.
              return store.markCurrentVerifyingVisible(!hasFlag(args, "--no-verify"), error);
            }},
    Command{"skip", "", "put the current project off", 2,
            [](OVReviewStore& store, const OVArguments&, OVStoreError* error) {
              return store.skipCurrent(error);
            }},
    Command{"stop", "", "stop the walk, keeping the queue", 2,
            [](OVReviewStore& store, const OVArguments&, OVStoreError* error) {
              return store.stopSession(error);
            }},
    Command{"undo", "", "undo the walk's last action: its last review or a to-do change", 2,
            [](OVReviewStore& store, const OVArguments&, OVStoreError* error) {
              return store.undoLastReview(error);
            }},
    Command{"add-todo", "TEXT...", "add a to-do to the current project (Taskwarrior's words)", 3,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              return store.changeTodo(todoRequest(OVTodoRequest::Kind::Add, args, 2), error);
            }},
    Command{"complete-todo", "TODO_ID", "complete a to-do of the current project", 3,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              return store.changeTodo(todoRequest(OVTodoRequest::Kind::Complete, args, 3), error);
            }},
    Command{"modify-todo", "TODO_ID MODIFICATION...",
            "change a to-do of the current project (due:fri, +tag, project:...)", 4,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              return store.changeTodo(todoRequest(OVTodoRequest::Kind::Modify, args, 3), error);
            }},
    Command{"annotate-todo", "TODO_ID TEXT...", "annotate a to-do of the current project", 4,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              return store.changeTodo(todoRequest(OVTodoRequest::Kind::Annotate, args, 3), error);
            }},
    Command{"review", "[--refresh]", "review the due projects full-screen in a terminal", 2,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              return OVRunTerminalReview(store, hasFlag(args, "--refresh"), error);
            }},
    Command{"interval", "PROJECT_ID DAYS [REASON] [SOURCE]",
            "set a project's review interval in days", 4,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              // The store takes the days before the project, the reverse of the command line:
              // `interval A 14` passes 14, A, no reason and "manual". Both optional arguments are
              // found by position, so a SOURCE can only follow a REASON.
              return store.setInterval(OVLenientInteger(args[3]), args[2], argumentAt(args, 4),
                                       argumentAt(args, 5).value_or("manual"), error);
            }},
    Command{"category", "PROJECT_ID CATEGORY", "confirm or remove a project's category", 4,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              return store.setCategory(args[3], args[2], error);
            }},
    Command{"exclude", "PROJECT_ID", "take a project out of the review cycle", 3,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              return store.setExcluded(true, args[2], error);
            }},
    Command{"include", "PROJECT_ID", "put a project back into the review cycle", 3,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              return store.setExcluded(false, args[2], error);
            }},
    Command{"request-review", "PROJECT_ID [REASON]", "ask for a project's review now", 3,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              // projectArgument has already filled `error`, so the empty result is enough for the
              // caller to print the failure.
              if (!projectArgument(args, error)) return std::optional<Json>();
              return store.requestReview(args[2], argumentAt(args, 3), error);
            }},
    Command{"withdraw-request", "PROJECT_ID", "take a review request back", 3,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              if (!projectArgument(args, error)) return std::optional<Json>();
              return store.withdrawReviewRequest(args[2], error);
            }},
    Command{"history", "[PROJECT_ID]", "a project's review timeline, or every last review", 2,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              return store.historyForProjectID(argumentAt(args, 2), error);
            }},
    Command{"stats", "[DAYS]", "review statistics over the last DAYS days (90)", 2,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              // The fallback of 90 is also written in this row's summary, so change the two
              // together; the same goes for the 14 of `forecast`.
              std::optional<int64_t> days = daysArgument(args, 90, 3650, error);
              if (!days) return std::optional<Json>();
              return store.statsForDays(*days, error);
            }},
    Command{"forecast", "[DAYS]", "projects falling due in the next DAYS days (14)", 2,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              std::optional<int64_t> days = daysArgument(args, 14, 365, error);
              if (!days) return std::optional<Json>();
              return store.forecastForDays(*days, error);
            }},
    Command{"daily-check", "", "post the daily reminder, once a day", 2,
            [](OVReviewStore& store, const OVArguments&, OVStoreError* error) {
              return store.dailyCheck(error);
            }},
    Command{"export", "", "print every project with its state and health", 2,
            [](OVReviewStore& store, const OVArguments&, OVStoreError* error) {
              return store.exportState(error);
            }},
    Command{"sync-probe", "[LABEL]", "write a probe event into the shared folder", 2,
            [](OVReviewStore& store, const OVArguments& args, OVStoreError* error) {
              return store.writeSyncProbe(argumentAt(args, 2), error);
            }},
    Command{"sync-status", "", "list the probes that reached this computer", 2,
            [](OVReviewStore& store, const OVArguments&, OVStoreError* error) {
              return std::optional<Json>(store.syncStatus(error));
            }},
};

// The help: one line for each row of the table (the synopsis on a line of its own when it is too
// long to share one with the summary), then the forms that are not commands.
std::string helpText() {
  constexpr std::size_t kSummaryColumn = 32;
  std::string text =
      "Usage: Orvanta [COMMAND [ARGUMENTS]]\n"
      "Keeps a periodic review of your projects. Without a command, opens the review panel.\n"
      "Every command prints one JSON object and exits 0, or 1 on failure.\n"
      "\n"
      "Commands:\n";
  for (const Command& command : kCommands) {
    std::string line = "  " + std::string(command.word);
    if (!command.arguments.empty()) line += " " + std::string(command.arguments);
    if (line.size() + 2 > kSummaryColumn) {
      line += "\n";
      line.append(kSummaryColumn, ' ');
    } else {
      // Only pads and never cuts, since the line has at most 30 characters here.
      line.resize(kSummaryColumn, ' ');
    }
    text += line + std::string(command.summary) + "\n";
  }
  // These lines are spaced by hand to match kSummaryColumn, so a new width has to be repeated in
  // them.
  text +=
      "  help, --help, -h              print this help\n"
      "  --version                     print the version\n"
      "\n"
      "ORVANTA_SOURCE chooses where projects come from: \"taskwarrior\" or \"things\" (unset or\n"
      "empty is \"taskwarrior\" on Linux and \"things\" on macOS). See Orvanta(1).\n";
  return text;
}

}  // namespace

std::optional<std::string> OVPlainTextFor(const OVArguments& args) {
  // Exactly one argument counts: `help scan` has three entries, gives nothing here and ends in
  // OVRunCommand as the usage failure.
  if (args.size() != 2) return std::nullopt;
  if (args[1] == "--help" || args[1] == "-h" || args[1] == "help") return helpText();
  if (args[1] == "--version") return std::string("Orvanta ") + ORVANTA_VERSION + "\n";
  return std::nullopt;
}

std::optional<Json> OVRunCommand(OVReviewStore& store, const OVArguments& args,
                                 OVStoreError* error) {
  for (const Command& command : kCommands) {
    // The size is tested before args[1] is read. A known word with too few arguments does not
    // match either: `interval A` has three entries against a minimum of 4, so the loop runs out
    // and the usage failure follows, as for an unknown word.
    if (args.size() >= 2 && args[1] == command.word && args.size() >= command.minimumArguments) {
      // A face that was killed left the user's view switched to the walk: any command gives it
      // back.
      store.endWalkOfGoneFaces();
      return command.run(store, args, error);
    }
  }
  // Reached without a call to the store, so a mistyped command does not end a walk.
  OVSetAppError(error, kOVErrorUsage, kOVUsage);
  return std::nullopt;
}

std::vector<OVCommandSummary> OVCommandSummaries() {
  std::vector<OVCommandSummary> summaries;
  for (const Command& command : kCommands) {
    // Filled by position, so the order must stay that of OVCommandSummary's fields. The views
    // refer to the table's literals and outlive the returned vector.
    summaries.push_back({command.word, command.arguments, command.summary});
  }
  return summaries;
}

Json OVFailureObject(const OVStoreError& error) {
  // Only the message is printed, not the error's domain; an empty message is replaced so that
  // `error` has text to show.
  return {{"ok", false}, {"error", error.message.empty() ? "Unknown error" : error.message}};
}
