#include "terminal/review_screen.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <algorithm>

#include "terminal/screen_text.h"

namespace {

constexpr short kWarningPair = 1;

const std::wstring kPromptLegend = L"Type the days, Return to set, Escape to cancel";
const std::wstring kCompleteLegend = L"Any key: leave";

// The keys the view offers now, in a fixed order; Undo and Stop always.
std::wstring legendOf(const OVWalkView& view) {
  if (view.state == OVWalkState::Complete) return kCompleteLegend;
  std::wstring legend;
  auto add = [&legend](bool offered, const wchar_t* text) {
    if (!offered) return;
    if (!legend.empty()) legend += L"  ";
    legend += text;
  };
  add(view.canReview, L"r Reviewed");
  add(view.canSkip, L"s Skip");
  add(true, L"u Undo");
  add(view.canSetInterval, L"i Interval");
  add(view.canShowAgain, L"o Show again");
  add(!view.todos.empty(), L"j/k Scroll");
  add(true, L"q Stop");
  return legend;
}

std::wstring promptText() {
  return L"New interval in days (" + OVScreenText(OVIntervalChoicesText()) + L" or any): ";
}

}  // namespace

OVReviewScreen::OVReviewScreen(OVWalk& walk, bool colour) : walk_(walk), colour_(colour) {
  if (colour_ && has_colors() && start_color() == OK) {
    use_default_colors();
    init_pair(kWarningPair, COLOR_RED, -1);
  } else {
    colour_ = false;
  }
}

void OVReviewScreen::put(int row, const std::wstring& text, int attributes) {
  const int width = getmaxx(stdscr);
  if (row < 0 || row >= getmaxy(stdscr) || width <= 0) return;
  const std::wstring fitted = OVFitColumns(text, width);
  attrset(attributes);
  mvaddnwstr(row, 0, fitted.c_str(), static_cast<int>(fitted.size()));
  attrset(A_NORMAL);
}

void OVReviewScreen::draw() {
  erase();
  const int rows = getmaxy(stdscr);
  const int width = getmaxx(stdscr);
  const int warning = colour_ ? static_cast<int>(COLOR_PAIR(kWarningPair)) : 0;
  const OVWalkView view = walk_.view();

  // From the bottom: the legend, then the prompt or the last failure.
  int bottom = rows - 1;
  put(bottom, prompting_ ? kPromptLegend : legendOf(view), A_REVERSE);
  if (prompting_) {
    put(--bottom, promptText() + typed_, A_BOLD);
  } else if (!walk_.failure().empty()) {
    std::vector<std::wstring> lines = OVWrapColumns(OVScreenText(walk_.failure()), width);
    for (auto line = lines.rbegin(); line != lines.rend() && bottom > 1; ++line) {
      put(--bottom, *line, A_BOLD | warning);
    }
  }

  int row = 0;
  if (view.state == OVWalkState::Complete) {
    put(row, OVScreenText(view.message), A_BOLD);
    shownTodoRows_ = 0;
    return;
  }
  put(row++, OVScreenText(view.title), A_BOLD);
  if (view.state == OVWalkState::Stopped) {
    // The same words as the panel's, one line each.
    const std::string detail = view.detail();
    for (std::size_t start = 0; start <= detail.size();) {
      const std::size_t end = std::min(detail.find('\n', start), detail.size());
      for (const std::wstring& line :
           OVWrapColumns(OVScreenText(detail.substr(start, end - start)), width)) {
        if (row < bottom) put(row++, line, A_NORMAL);
      }
      start = end + 1;
    }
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
  if (view.unshowable) {
    for (const std::wstring& line : OVWrapColumns(OVScreenText(view.unshowableNotice), width)) {
      if (row >= bottom) break;
      put(row++, line, A_NORMAL);
    }
  }
  ++row;

  // The to-dos take the rows left, with a header that says which of them are shown.
  if (view.projectID != shownProject_) {
    shownProject_ = view.projectID;
    offset_ = 0;
  }
  const int count = static_cast<int>(view.todos.size());
  shownTodoRows_ = std::max(0, bottom - row - 1);  // below the header
  offset_ = std::clamp(offset_, 0, std::max(0, count - shownTodoRows_));
  if (row >= bottom) return;
  if (count == 0) {
    put(row, L"No open to-dos.", A_NORMAL);
    return;
  }
  const int last = std::min(count, offset_ + shownTodoRows_);
  std::wstring header = L"Open to-dos (" + std::to_wstring(count) + L")";
  if (offset_ > 0 || last < count) {
    header = L"Open to-dos " + std::to_wstring(offset_ + 1) + L"\u2013" + std::to_wstring(last) +
             L" of " + std::to_wstring(count) + L" (j/k to scroll)";
  }
  put(row++, header, A_BOLD);
  for (int i = offset_; i < last && row < bottom; ++i) {
    const OVOpenTodo& todo = view.todos[static_cast<std::size_t>(i)];
    put(row++, L"  \u2022 " + OVScreenText(OVOpenTodoLine(todo)),
        todo.overdue ? warning : A_NORMAL);
  }
}

bool OVReviewScreen::press(wint_t key, bool function) {
  if (function && key == KEY_RESIZE) return true;
  const OVWalkView view = walk_.view();
  if (view.state == OVWalkState::Complete && !prompting_) return false;
  const bool enter =
      (!function && (key == L'\n' || key == L'\r')) || (function && key == KEY_ENTER);
  if (prompting_) {
    if (enter) {
      prompting_ = false;
      if (!typed_.empty()) walk_.setInterval(OVLenientInteger(OVUTF8(typed_)));
      typed_.clear();
    } else if (!function && key == 27) {
      prompting_ = false;
      typed_.clear();
    } else if ((function && key == KEY_BACKSPACE) || (!function && (key == 127 || key == 8))) {
      if (!typed_.empty()) typed_.pop_back();
    } else if (!function && key >= L'0' && key <= L'9' && typed_.size() < 6) {
      typed_.push_back(static_cast<wchar_t>(key));
    }
    return true;
  }
  if (function) {
    switch (key) {
      case KEY_DOWN:
        ++offset_;
        break;
      case KEY_UP:
        --offset_;
        break;
      case KEY_NPAGE:
        offset_ += std::max(1, shownTodoRows_);
        break;
      case KEY_PPAGE:
        offset_ -= std::max(1, shownTodoRows_);
        break;
      case KEY_ENTER:
        if (view.canReview) walk_.reviewed();
        break;
      default:
        break;
    }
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
      walk_.undo();
      break;
    case L'o':
      if (view.canShowAgain) walk_.showAgain();
      break;
    case L'i':
      if (view.canSetInterval) {
        walk_.clearFailure();
        prompting_ = true;
      }
      break;
    case L'j':
      ++offset_;
      break;
    case L'k':
      --offset_;
      break;
    case L'q':
    case 27:
      return false;
    default:
      break;
  }
  return true;
}

void OVReviewScreen::changedElsewhere() {
  walk_.reread();
}
