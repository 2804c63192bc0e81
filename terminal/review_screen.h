#pragma once

#include <string>

#include "session/walk.h"

// The full-screen face of the walk, drawn with ncurses on its current screen (stdscr): the
// project block, the open to-dos scrolled by the keys, the store's last failure, and a one-line
// key legend. Meaning is always in the words; colour, when on, only repeats it.
class OVReviewScreen {
 public:
  OVReviewScreen(OVWalk& walk, bool colour);

  // Draws everything into stdscr for its current size (the caller refreshes).
  void draw();
  // One key from wget_wch (`function` for KEY_* codes). False when the user leaves: the caller
  // then stops the walk.
  bool press(wint_t key, bool function);
  // A change made elsewhere: the project may have moved on, so the list scrolls from its top
  // when it did.
  void changedElsewhere();

 private:
  void put(int row, const std::wstring& text, int attributes);
  int todoRows() const;

  OVWalk& walk_;
  bool colour_;
  int offset_ = 0;            // first to-do shown
  int shownTodoRows_ = 0;     // rows the last draw gave the list
  std::string shownProject_;  // the project the offset belongs to
  bool prompting_ = false;    // reading the days of a new interval
  std::wstring typed_;
};
