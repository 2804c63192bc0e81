// `Orvanta review`: the walk's loop on a terminal. Waits on the keyboard, the shared log and
// the signals at once, so a change made elsewhere is drawn without a key press and a closed
// session still stops the walk and restores the terminal.
#include "terminal/terminal_review.h"

#define NCURSES_WIDECHAR 1
#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/log_follower.h"
#include "session/walk.h"
#include "store/event_cache.h"
#include "store/roots.h"
#include "store/store.h"
#include "store/text.h"
#include "terminal/review_screen.h"
#include "terminal/screen_text.h"
#include "terminal/terminfo_probe.h"

namespace {

// Set by the handlers, read by the loop: the handlers do nothing else but wake the loop's
// poll through a pipe (both are async-signal-safe).
volatile std::sig_atomic_t gSignal = 0;
int gWakeWrite = -1;

void onSignal(int number) {
  gSignal = number;
  if (gWakeWrite >= 0) {
    const int saved = errno;
    [[maybe_unused]] ssize_t ignored = ::write(gWakeWrite, "x", 1);
    errno = saved;
  }
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handlers for the life of the review; the previous ones come back afterwards.
class SignalScope {
 public:
  SignalScope() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) == 0) gWakeWrite = pipe_[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocking read returns to the loop
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      ::sigaction(kSignals[i], &action, &previous_[i]);
    }
  }
  ~SignalScope() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    gWakeWrite = -1;
    if (pipe_[0] >= 0) ::close(pipe_[0]);
    if (pipe_[1] >= 0) ::close(pipe_[1]);
  }
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;
  int wakeDescriptor() const { return pipe_[0]; }
  void drain() const {
    char bytes[64];
    while (pipe_[0] >= 0 && ::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
  }

 private:
  int pipe_[2] = {-1, -1};
  struct sigaction previous_[std::size(kSignals)]{};
};

// What woke the loop.
struct Wake {
  bool input = false;    // the terminal has bytes
  bool hangup = false;   // the terminal is gone
  bool changed = false;  // the log or the session changed elsewhere, and has settled
};

// Waits for input, a signal, or a settled change of the walk's files.
class Waiter {
 public:
  Waiter(const SignalScope& signals, const std::vector<std::string>& sourceFolders)
      : signals_(signals) {
    OVFollowWalk(follower_, sourceFolders);
  }

  Wake wait(int input) {
    Wake wake;
    pollfd fds[3] = {{input, POLLIN, 0},
                     {signals_.wakeDescriptor(), POLLIN, 0},
                     {follower_.descriptor(), POLLIN, 0}};
    const int ready = ::poll(fds, 3, follower_.waitMs());
    if (ready > 0) {
      wake.input = (fds[0].revents & POLLIN) != 0;
      wake.hangup = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && !wake.input;
      if (fds[1].revents != 0) signals_.drain();
    }
    wake.changed = follower_.check();
    return wake;
  }

  // Drops what is pending: the files the review itself just wrote (an event, session.json),
  // which its own operation's response already reflects, together with anything from elsewhere
  // that operation read. Without it every key would read the whole log a second time.
  void forget() { follower_.forget(); }

 private:
  const SignalScope& signals_;
  OVLogFollower follower_;
};

// Wide characters need a UTF-8 character type. A session that chose no locale at all (common
// over SSH and in containers) gets C.UTF-8; a locale the user chose is kept.
void chooseCharacterType() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0) return;
  if (OVEnvNonEmpty("LC_ALL") || OVEnvNonEmpty("LC_CTYPE") || OVEnvNonEmpty("LANG")) return;
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

// How the loop ended.
struct Ending {
  int signal = 0;       // the signal that ended it, or 0
  std::string failure;  // an unexpected failure of the face itself
};

// Ends curses mode on every way out of the screen, exceptions included.
class CursesScope {
 public:
  CursesScope() { screen_ = newterm(nullptr, stdout, stdin); }
  ~CursesScope() {
    if (screen_ == nullptr) return;
    endwin();
    delscreen(screen_);
  }
  CursesScope(const CursesScope&) = delete;
  CursesScope& operator=(const CursesScope&) = delete;
  bool ok() const { return screen_ != nullptr; }

 private:
  SCREEN* screen_ = nullptr;
};

Ending runScreen(OVWalk& walk, const SignalScope& signals, OVStoreError* stopError, bool* stopped) {
  Ending ending;
  CursesScope curses;
  if (!curses.ok()) {
    ending.failure = "The terminal could not be set up for the review.";
    *stopped = walk.stop(stopError);
    return ending;
  }
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  try {
    OVReviewScreen screen(walk, OVEnvNonEmpty("NO_COLOR") == nullptr);
    Waiter waiter(signals, walk.sourceFolders());
    bool leaving = false;
    while (!leaving && gSignal == 0) {
      screen.draw();
      refresh();
      // The step is on the screen; now its project is read afresh, and drawn again.
      if (walk.refreshIfPending()) {
        waiter.forget();
        continue;
      }
      const Wake wake = waiter.wait(STDIN_FILENO);
      if (gSignal != 0) break;
      if (wake.hangup) break;  // the terminal is gone: leave as q does
      if (wake.changed) {
        // Reading the project afresh may store it: what that wrote is no news.
        screen.changedElsewhere();
        waiter.forget();
      }
      const uint64_t operations = walk.operations();
      wint_t key = 0;
      for (int kind; !leaving && (kind = wget_wch(stdscr, &key)) != ERR;) {
        leaving = !screen.press(key, kind == KEY_CODE_YES);
      }
      if (walk.operations() != operations) waiter.forget();
    }
  } catch (const std::exception& failure) {
    ending.failure = std::string("The review stopped on an internal failure: ") + failure.what();
  }
  if (gSignal != 0) ending.signal = gSignal;
  // The walk stops while the screen is still up; then curses gives the terminal back.
  *stopped = walk.stop(stopError);
  return ending;
}

// The line mode: the same view as text, one line read per answer.
void printView(const OVWalk& walk) {
  const OVWalkView view = walk.view();
  auto line = [](const std::string& text) {
    std::fputs(OVUTF8(OVScreenText(text)).c_str(), stdout);
    std::fputc('\n', stdout);
  };
  std::fputc('\n', stdout);
  if (view.state == OVWalkState::Complete) {
    line(view.message);
    for (const std::string& text : view.outlook) line(text);
    std::fflush(stdout);
    return;
  }
  line(view.title);
  if (view.state == OVWalkState::Stopped) {
    line(view.detail());
    std::fflush(stdout);
    return;
  }
  line(view.remainingText);
  if (const std::string interval = view.intervalText(); !interval.empty()) line(interval);
  for (const std::string& note : view.notes) line("\u2022 " + note);
  if (view.unshowable) line(view.unshowableNotice);
  if (view.state != OVWalkState::Project) {
    std::fflush(stdout);
    return;
  }
  if (!view.doneSinceReview.empty()) {
    std::string done = "Done since the last review: ";
    for (std::size_t i = 0; i < view.doneSinceReview.size(); ++i) {
      done += (i == 0 ? "" : " \u00b7 ") + view.doneSinceReview[i];
    }
    line(done);
  }
  if (view.todos.empty()) {
    line("No open to-dos.");
  } else {
    line("Open to-dos (" + std::to_string(view.todos.size()) + "):");
    for (const OVOpenTodo& todo : view.todos) line("  \u2022 " + OVOpenTodoLine(todo));
  }
  std::fflush(stdout);
}

// The line mode's answers, for ? and for a word it does not know.
const char* answersOf(const OVWalkView& view) {
  return view.canChangeTodos ? "r, s, u, i N, o, a TEXT, d N, m N WORDS, n N TEXT, q"
                             : "r, s, u, i N, o, q";
}

// What the line mode prints for a view: a change elsewhere is printed only when it reads
// differently, so the reader is not interrupted for nothing.
std::string viewText(const OVWalkView& view) {
  std::string text = view.title + '\n' + view.message + '\n' + view.detail() + '\n' +
                     view.intervalText() + '\n' + view.unshowableNotice + '\n';
  for (const OVOpenTodo& todo : view.todos) text += OVOpenTodoLine(todo) + '\n';
  for (const std::string& done : view.doneSinceReview) text += done + '\n';
  return text;
}

void printPrompt(const OVWalk& walk) {
  if (walk.failed()) std::printf("%s\n", OVUTF8(OVScreenText(walk.failure())).c_str());
  const OVWalkView view = walk.view();
  if (view.state == OVWalkState::Complete) {
    std::fputs("Press Return to leave: ", stdout);
  } else if (view.state == OVWalkState::Project) {
    std::fputs("Answer (r Reviewed, s Skip, u Undo, i N Interval, o Show again, q Stop): ", stdout);
  } else if (view.canSkip) {
    std::fputs("Answer (s Skip, u Undo, q Stop): ", stdout);
  } else {
    std::fputs("Answer (u Undo, q Stop): ", stdout);
  }
  std::fflush(stdout);
}

// Applies one answer; false when it leaves.
bool answer(OVWalk& walk, const std::string& raw) {
  const std::string text = OVTrim(raw);
  const OVWalkView view = walk.view();
  if (view.state == OVWalkState::Complete) return false;
  if (text.empty()) return true;
  const char word = text[0];
  const std::string rest = text.size() > 1 ? OVTrim(text.substr(1)) : std::string();
  if (text.size() > 1 && text[1] != ' ' && text[1] != '\t' && word != 'i') {
    std::printf("Answer with one of: %s.\n", answersOf(view));
    return true;
  }
  // The to-do answers: the to-do by its number (or id), then the words.
  const std::size_t space = rest.find_first_of(" \t");
  const std::string todoID = rest.substr(0, space);
  const std::string words = space == std::string::npos ? std::string() : OVTrim(rest.substr(space));
  // A key the view does not offer now is refused with the answers it does.
  auto offered = [&view](bool yes) {
    if (!yes) std::printf("Answer with one of: %s.\n", view.canSkip ? "s, u, q" : "u, q");
    return yes;
  };
  switch (word) {
    case 'r':
      if (!offered(view.canReview)) return true;
      walk.reviewed();
      break;
    case 's':
      if (!offered(view.canSkip)) return true;
      walk.skip();
      break;
    case 'u':
      walk.undo();
      break;
    case 'o':
      if (!offered(view.canShowAgain)) return true;
      walk.showAgain();
      break;
    case 'a':
    case 'd':
    case 'm':
    case 'n':
      if (!offered(view.canChangeTodos)) return true;
      if ((word == 'a' && rest.empty()) || (word != 'a' && todoID.empty()) ||
          ((word == 'm' || word == 'n') && words.empty())) {
        std::printf("Answer with one of: %s.\n", answersOf(view));
        return true;
      }
      if (word == 'a') walk.addTodo(rest);
      if (word == 'd') walk.completeTodo(todoID);
      if (word == 'm') walk.modifyTodo(todoID, words);
      if (word == 'n') walk.annotateTodo(todoID, words);
      break;
    case '?':
      std::printf("Answer with one of: %s.\n", answersOf(view));
      return true;
    case 'q':
      return false;
    case 'i':
      if (!offered(view.canSetInterval)) return true;
      if (rest.empty()) {
        std::printf("Give the days after i, for example \"i 14\" (%s).\n",
                    OVIntervalChoicesText().c_str());
        return true;
      }
      walk.setInterval(OVLenientInteger(rest));
      break;
    default:
      std::printf("Answer with one of: %s.\n", answersOf(view));
      return true;
  }
  walk.refreshIfPending();
  printView(walk);
  return true;
}

Ending runLines(OVWalk& walk, const SignalScope& signals, OVStoreError* stopError, bool* stopped) {
  Ending ending;
  try {
    Waiter waiter(signals, walk.sourceFolders());
    printView(walk);
    printPrompt(walk);
    std::string pending;
    bool leaving = false;
    while (!leaving && gSignal == 0) {
      const Wake wake = waiter.wait(STDIN_FILENO);
      if (gSignal != 0) break;
      if (wake.changed) {
        // Shown again only when it reads differently, so the reader is not interrupted for
        // nothing.
        const std::string before = viewText(walk.view());
        walk.reread();
        waiter.forget();
        if (viewText(walk.view()) != before) {
          printView(walk);
          printPrompt(walk);
        }
      }
      if (!wake.input && !wake.hangup) continue;
      char bytes[4096];
      const ssize_t length = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (length < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (length <= 0) break;  // end of input: leave as q does
      pending.append(bytes, static_cast<std::size_t>(length));
      const uint64_t operations = walk.operations();
      for (std::size_t end; !leaving && (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        leaving = !answer(walk, line);
        if (!leaving) printPrompt(walk);
      }
      if (walk.operations() != operations) waiter.forget();
    }
  } catch (const std::exception& failure) {
    ending.failure = std::string("The review stopped on an internal failure: ") + failure.what();
  }
  if (gSignal != 0) ending.signal = gSignal;
  *stopped = walk.stop(stopError);
  return ending;
}

}  // namespace

std::optional<Json> OVRunTerminalReview(OVReviewStore& store, bool refresh, OVStoreError* error) {
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
    OVSetAppError(error, kOVErrorNoTerminal,
                  "Orvanta review needs a terminal for its input and output. Scripts can walk "
                  "the review with start, current, mark-current, skip, undo and stop.");
    return std::nullopt;
  }
  store.faceShowsWalk();
  // One process for the whole walk, as the panel is: the log stays read between keys.
  OVKeepEventLogInMemory(true);
  OVWalk walk(store);
  Ending ending;
  OVStoreError stopError;
  bool stopped = false;
  bool started = false;
  {
    // Caught from before the start: a signal during the scan still ends in a stopped walk.
    gSignal = 0;
    SignalScope signals;
    started = walk.start(refresh, error);
    if (started && gSignal != 0) {
      stopped = walk.stop(&stopError);
      ending.signal = gSignal;
    } else if (started) {
      chooseCharacterType();
      ending = OVTerminalCanAddressCursor() ? runScreen(walk, signals, &stopError, &stopped)
                                            : runLines(walk, signals, &stopError, &stopped);
    } else {
      ending.signal = gSignal;
    }
  }
  if (ending.signal != 0) {
    // The default action now ends the process as the signal would have.
    ::raise(ending.signal);
  }
  if (!started) return std::nullopt;
  if (!stopped) {
    *error = stopError;
    return std::nullopt;
  }
  if (!ending.failure.empty()) {
    OVSetAppError(error, kOVErrorNoTerminal, ending.failure);
    return std::nullopt;
  }
  return Json(Json::value_t::discarded);
}
