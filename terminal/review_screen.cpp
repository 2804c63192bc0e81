/*
 * Draws the review walk in the terminal and turns key presses into operations on the walk it holds
 * by reference. Drawing and key handling each ask the walk for a new view, while the object itself
 * keeps screen state such as the selection, the scroll offset and the open prompt. A key goes
 * first to the open list of keys, then to an open prompt, and only then to the commands. A command
 * may move the selection or offset, and the next draw fits the offset to the rows it has. Curses
 * must be initialised before the object is constructed, because the constructor sets up colours.
 */
#include "terminal/review_screen.h"

// Must come before the curses header, which declares its wide-character calls, such as mvaddnwstr,
// only when this is set.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <algorithm>

#include "terminal/screen_text.h"

namespace {

// Pair 0 is reserved by curses for the terminal's default colours, so the first usable pair is 1.
constexpr short kWarningPair = 1;
constexpr wint_t kCtrlL = 12;
constexpr wint_t kEscape = 27;

const std::wstring kIntervalLegend = L"Type the days, Return to set, Escape to cancel";
const std::wstring kTextLegend = L"Type Taskwarrior's words, Return to save, Escape to cancel";
const std::wstring kCompleteLegend = L"Any key: leave";
const std::wstring kKeysLegend = L"Any key: back to the review";

// Every key, for `?`: the to-do keys only where the source takes to-do changes.
std::vector<std::wstring> keysOf(const OVWalkView& view) {
  std::vector<std::wstring> keys = {
      L"r, Return    Reviewed: mark the project reviewed and go on",
      L"s            Skip: put the project off",
      L"u            Undo the walk's last action (a review or a to-do change)",
      L"i            Review again every: a new interval in days",
      L"o            Show the project again and read it afresh",
      L"j, k, \u2193, \u2191  Select a to-do (PgDn, PgUp: a page at a time)",
  };
  // Inserted at this point so that the to-do keys sit between the walk's keys and the last three.
  if (view.canChangeTodos) {
    keys.insert(keys.end(),
                {L"a            Add a to-do (Taskwarrior's words: Buy paint due:fri +errand)",
                 L"d            Done: complete the selected to-do",
                 L"m            Modify the selected to-do (due:, wait:, priority:, +tag, project:)",
                 L"n            Annotate the selected to-do"});
  }
  keys.insert(keys.end(), {L"Ctrl-L       Draw the screen again", L"?            These keys",
                           L"q, Escape    Stop the walk (it stays resumable) and leave"});
  return keys;
}

// The keys the view offers now, in a fixed order; Undo, the keys and Stop always.
std::wstring legendOf(const OVWalkView& view) {
  if (view.state == OVWalkState::Complete) return kCompleteLegend;
  std::wstring legend;
  // Puts two spaces before each entry but the first one offered, so a skipped entry leaves no gap:
  // with only Undo, Keys and Stop offered the legend reads "u Undo  ? Keys  q Stop".
  auto add = [&legend](bool offered, const wchar_t* text) {
    if (!offered) return;
    if (!legend.empty()) legend += L"  ";
    legend += text;
  };
  add(view.canReview, L"r Reviewed");
  add(view.canSkip, L"s Skip");
  add(true, L"u Undo");
  add(view.canSetInterval, L"i Interval");
  // Left out where to-do changes are offered, to keep the legend to one line; the key itself still
  // works whenever canShowAgain is set.
  add(view.canShowAgain && !view.canChangeTodos, L"o Show again");
  add(view.canChangeTodos, L"a/d/m/n To-do");
  add(!view.todos.empty() && !view.canChangeTodos, L"j/k Scroll");
  add(true, L"? Keys");
  add(true, L"q Stop");
  return legend;
}

// A number above zero gives "#12"; otherwise the title in curly quotes stands in for it.
std::wstring todoName(const OVOpenTodo& todo) {
  return todo.number > 0 ? L"#" + std::to_wstring(todo.number)
                         : L"\u201c" + OVScreenText(todo.title) + L"\u201d";
}

}  // namespace

OVReviewScreen::OVReviewScreen(OVWalk& walk, bool colour) : walk_(walk), colour_(colour) {
  // The pair is defined only once start_color succeeds. In every other case colour_ is turned off,
  // so draw never uses an undefined pair. The -1 background is the terminal's own, which curses
  // accepts after use_default_colors.
  if (colour_ && has_colors() && start_color() == OK) {
    use_default_colors();
    init_pair(kWarningPair, COLOR_RED, -1);
  } else {
    colour_ = false;
  }
}

// Rows outside the screen are dropped here, so callers may count past the bottom edge without
// checking. The text is cut by display columns, not characters, since wide characters take two.
void OVReviewScreen::put(int row, const std::wstring& text, int attributes) {
  const int width = getmaxx(stdscr);
  if (row < 0 || row >= getmaxy(stdscr) || width <= 0) return;
  const std::wstring fitted = OVFitColumns(text, width);
  attrset(attributes);
  mvaddnwstr(row, 0, fitted.c_str(), static_cast<int>(fitted.size()));
  attrset(A_NORMAL);
}

int OVReviewScreen::putWrapped(int row, int bottom, const std::string& text, int attributes) {
  const int width = getmaxx(stdscr);
  // Splits at line breaks: "ab\ncd" gives the pieces 0–2 and 3–5, then start becomes 6 and the
  // loop ends. Using <= lets an empty text or a trailing line break yield one empty piece.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    for (const std::wstring& line :
         OVWrapColumns(OVScreenText(text.substr(start, end - start)), width)) {
      // The row advances only for lines really put, so the returned row does not run past bottom
      // when the text is cut off.
      if (row < bottom) put(row++, line, attributes);
    }
    start = end + 1;
  }
  return row;
}

std::wstring OVReviewScreen::promptLabel() const {
  switch (prompt_) {
    case Prompt::Interval:
      return L"New interval in days (" + OVScreenText(OVIntervalChoicesText()) + L" or any): ";
    case Prompt::Add:
      return L"Add a to-do: ";
    case Prompt::Modify:
      return L"Modify " + promptTodoName_ + L": ";
    case Prompt::Annotate:
      return L"Annotate " + promptTodoName_ + L": ";
    case Prompt::None:
      break;
  }
  return std::wstring();
}

void OVReviewScreen::drawKeys() {
  const OVWalkView view = walk_.view();
  int row = 0;
  put(row++, L"Keys", A_BOLD);
  for (const std::wstring& line : keysOf(view)) put(row++, line, A_NORMAL);
  // Drawn last, so on a short terminal the legend lands over a key line that reached the bottom
  // row.
  put(getmaxy(stdscr) - 1, kKeysLegend, A_REVERSE);
}

void OVReviewScreen::draw() {
  erase();
  if (showingKeys_) {
    drawKeys();
    return;
  }
  const int rows = getmaxy(stdscr);
  const int width = getmaxx(stdscr);
  // Without colour this is 0, the same as normal text, so it can be combined with other attributes
  // unconditionally.
  const int warning = colour_ ? static_cast<int>(COLOR_PAIR(kWarningPair)) : 0;
  const OVWalkView view = walk_.view();

  // From the bottom: the legend, then the prompt or the last failure.
  int bottom = rows - 1;
  const bool prompting = prompt_ != Prompt::None;
  put(bottom,
      prompting ? (prompt_ == Prompt::Interval ? kIntervalLegend : kTextLegend) : legendOf(view),
      A_REVERSE);
  if (prompting) {
    // From here on bottom is the first row the project block may not use; each line put at the
    // foot of the screen lowers it by one.
    put(--bottom, promptLabel() + typed_, A_BOLD);
  } else if (!walk_.failure().empty()) {
    std::vector<std::wstring> lines = OVWrapColumns(OVScreenText(walk_.failure()), width);
    // Goes from the last line up, so a three-line failure on 24 rows fills rows 22, 21 and 20 and
    // still reads downwards. Stopping at 1 keeps row 0 for the title.
    for (auto line = lines.rbegin(); line != lines.rend() && bottom > 1; ++line) {
      put(--bottom, *line, A_BOLD | warning);
    }
  }

  int row = 0;
  if (view.state == OVWalkState::Complete) {
    put(row++, OVScreenText(view.message), A_BOLD);
    for (const std::string& line : view.outlook) row = putWrapped(row, bottom, line, A_NORMAL);
    // No list is drawn, so the row count is reset; otherwise the page keys would go by an earlier
    // draw's count.
    shownTodoRows_ = 0;
    return;
  }
  put(row++, OVScreenText(view.title), A_BOLD);
  if (view.state == OVWalkState::Stopped) {
    // The same words as the panel's.
    putWrapped(row, bottom, view.detail(), A_NORMAL);
    shownTodoRows_ = 0;
    return;
  }
  put(row++, OVScreenText(view.remainingText), A_NORMAL);
  if (const std::string interval = view.intervalText(); !interval.empty()) {
    put(row++, OVScreenText(interval), A_NORMAL);
  }
  for (const std::string& note : view.notes) {
    if (row >= bottom) break;
    put(row++, L"\u2022 " + OVScreenText(note), warning);
  }
  if (view.unshowable) row = putWrapped(row, bottom, view.unshowableNotice, A_NORMAL);
  if (!view.doneSinceReview.empty() && row < bottom) {
    std::wstring done = L"Done since the last review: ";
    for (std::size_t i = 0; i < view.doneSinceReview.size(); ++i) {
      done += (i == 0 ? L"" : L" \u00b7 ") + OVScreenText(view.doneSinceReview[i]);
    }
    put(row++, done, A_NORMAL);
  }
  // Leaves a blank line before the list. This may push row past bottom, which the max below and
  // the later return both allow for.
  ++row;

  // The to-dos take the rows left, with a header that says which of them are shown; the
  // selected one stands out and is kept in view.
  if (view.projectID != shownProject_) {
    shownProject_ = view.projectID;
    offset_ = 0;
    selected_ = 0;
  }
  const int count = static_cast<int>(view.todos.size());
  // With row 6 and bottom 23 the header takes row 6 and 16 rows remain, 7 to 22.
  shownTodoRows_ = std::max(0, bottom - row - 1);  // below the header
  // The list may have shrunk since the last draw. The inner max keeps the upper limit at 0 for an
  // empty list, since clamp needs its limits in order.
  selected_ = std::clamp(selected_, 0, std::max(0, count - 1));
  if (view.canChangeTodos) {
    if (selected_ < offset_) offset_ = selected_;
    // Scrolls just far enough: with 5 rows, offset 0 and selection 5, the offset becomes 1 and
    // to-dos 1 to 5 are shown, counted from 0.
    if (shownTodoRows_ > 0 && selected_ >= offset_ + shownTodoRows_) {
      offset_ = selected_ - shownTodoRows_ + 1;
    }
  }
  // Stops the list from scrolling past its end: 20 to-dos in 16 rows allow an offset of at most 4.
  // It also pulls back an offset that press moved out of range.
  offset_ = std::clamp(offset_, 0, std::max(0, count - shownTodoRows_));
  if (row >= bottom) return;
  if (count == 0) {
    put(row, L"No open to-dos.", A_NORMAL);
    return;
  }
  const int last = std::min(count, offset_ + shownTodoRows_);
  std::wstring header = L"Open to-dos (" + std::to_wstring(count) + L")";
  // The range appears only when part of the list is hidden. Offset 4 with 16 rows of 20 reads
  // "5–20 of 20", the offset counting from 0 and the header from 1.
  if (offset_ > 0 || last < count) {
    header = L"Open to-dos " + std::to_wstring(offset_ + 1) + L"\u2013" + std::to_wstring(last) +
             L" of " + std::to_wstring(count) + L" (j/k to scroll)";
  }
  put(row++, header, A_BOLD);
  for (int i = offset_; i < last && row < bottom; ++i) {
    const OVOpenTodo& todo = view.todos[static_cast<std::size_t>(i)];
    int attributes = todo.overdue ? warning : A_NORMAL;
    // Added to the attributes rather than replacing them, so a selected overdue to-do keeps its
    // warning colour.
    if (i == selected_ && view.canChangeTodos) attributes |= A_REVERSE;
    put(row++, L"  \u2022 " + OVScreenText(OVOpenTodoLine(todo)), attributes);
  }
}

// For Modify and Annotate the caller sets promptTodo_ and promptTodoName_ first; this only resets
// the text and opens the prompt.
void OVReviewScreen::startPrompt(Prompt prompt) {
  walk_.clearFailure();
  typed_.clear();
  prompt_ = prompt;
}

// Returns true for every key, so Escape here cancels the prompt and does not leave the screen.
bool OVReviewScreen::pressInPrompt(wint_t key, bool function) {
  const bool enter =
      (!function && (key == L'\n' || key == L'\r')) || (function && key == KEY_ENTER);
  if (enter) {
    // The prompt is copied and closed before the walk is called, so the next draw has room for a
    // failure the operation leaves: draw shows none while a prompt is open.
    const Prompt prompt = prompt_;
    const std::string text = OVUTF8(typed_);
    prompt_ = Prompt::None;
    typed_.clear();
    // Return on an empty line cancels, without calling the walk.
    if (text.empty()) return true;
    switch (prompt) {
      case Prompt::Interval:
        walk_.setInterval(OVLenientInteger(text));
        break;
      case Prompt::Add:
        walk_.addTodo(text);
        break;
      case Prompt::Modify:
        walk_.modifyTodo(promptTodo_, text);
        break;
      case Prompt::Annotate:
        walk_.annotateTodo(promptTodo_, text);
        break;
      case Prompt::None:
        break;
    }
  } else if (!function && key == kEscape) {
    prompt_ = Prompt::None;
    typed_.clear();
  } else if ((function && key == KEY_BACKSPACE) || (!function && (key == 127 || key == 8))) {
    if (!typed_.empty()) typed_.pop_back();
  } else if (!function && prompt_ == Prompt::Interval) {
    // Only digits are taken, at most six, so the largest interval that can be typed is 999999.
    if (key >= L'0' && key <= L'9' && typed_.size() < 6)
      typed_.push_back(static_cast<wchar_t>(key));
  } else if (!function && key >= 32 && typed_.size() < 1000) {
    typed_.push_back(static_cast<wchar_t>(key));
  }
  return true;
}

bool OVReviewScreen::press(wint_t key, bool function) {
  // Checked first, so that resizing the terminal neither closes the list of keys nor counts as the
  // "any key" that leaves a complete walk.
  if (function && key == KEY_RESIZE) return true;
  if (showingKeys_) {
    showingKeys_ = false;  // any key closes the list of keys
    return true;
  }
  if (prompt_ != Prompt::None) return pressInPrompt(key, function);
  const OVWalkView view = walk_.view();
  if (view.state == OVWalkState::Complete) return false;
  const int count = static_cast<int>(view.todos.size());
  // At least 1, so the page keys still move when the last draw had no rows for the list.
  const int page = std::max(1, shownTodoRows_);
  // Keys that act on the selected to-do name it by its id, which the source finds again.
  const OVOpenTodo* selected = selected_ >= 0 && selected_ < count
                                   ? &view.todos[static_cast<std::size_t>(selected_)]
                                   : nullptr;
  auto withSelected = [&](Prompt prompt) {
    if (!view.canChangeTodos || selected == nullptr) return;
    // Copied out of the view, which is gone when Return is pressed later. The number stands in for
    // a missing id.
    promptTodo_ = selected->id.empty() ? std::to_string(selected->number) : selected->id;
    promptTodoName_ = todoName(*selected);
    startPrompt(prompt);
  };
  // With to-dos to act on the keys move the selection, and the list follows it; otherwise
  // they scroll the list.
  int& moved = view.canChangeTodos ? selected_ : offset_;
  if (function) {
    switch (key) {
      case KEY_DOWN:
        ++moved;
        break;
      case KEY_UP:
        --moved;
        break;
      case KEY_NPAGE:
        moved += page;
        break;
      case KEY_PPAGE:
        moved -= page;
        break;
      case KEY_ENTER:
        if (view.canReview) walk_.reviewed();
        break;
      default:
        break;
    }
    // Only the selection is limited here; the offset waits for draw, which knows how many rows
    // there are.
    selected_ = std::clamp(selected_, 0, std::max(0, count - 1));
    return true;
  }
  switch (key) {
    case L'r':
    case L'\n':
    case L'\r':
      if (view.canReview) walk_.reviewed();
      break;
    case L's':
      if (view.canSkip) walk_.skip();
      break;
    case L'u':
      // Called without asking the view first, matching the legend, which always offers Undo.
      walk_.undo();
      break;
    case L'o':
      if (view.canShowAgain) walk_.showAgain();
      break;
    case L'i':
      if (view.canSetInterval) startPrompt(Prompt::Interval);
      break;
    case L'a':
      if (view.canChangeTodos) startPrompt(Prompt::Add);
      break;
    case L'd':
      if (view.canChangeTodos && selected != nullptr) {
        walk_.completeTodo(selected->id.empty() ? std::to_string(selected->number) : selected->id);
      }
      break;
    case L'm':
      withSelected(Prompt::Modify);
      break;
    case L'n':
      withSelected(Prompt::Annotate);
      break;
    case L'j':
      ++moved;
      break;
    case L'k':
      --moved;
      break;
    case L'?':
      showingKeys_ = true;
      break;
    case kCtrlL:
      clearok(curscr, TRUE);  // the whole screen is sent again at the next refresh
      break;
    case L'q':
    case kEscape:
      return false;
    default:
      break;
  }
  selected_ = std::clamp(selected_, 0, std::max(0, count - 1));
  return true;
}

void OVReviewScreen::changedElsewhere() {
  // No scroll reset is needed here: the next draw compares the project's id with shownProject_ and
  // starts from the top if it differs. An open prompt and its text stay.
  walk_.reread();
}
