#pragma once

#include <string>

#include "session/walk.h"

// The full-screen face of the walk, drawn with ncurses on its current screen (stdscr): the
// project block, the open to-dos with one of them selected, the store's last failure, and a
// one-line key legend; `?` shows every key. Meaning is always in the words; colour, when on,
// only repeats it.
class OVReviewScreen {
 public:
  OVReviewScreen(OVWalk& walk, bool colour);

  // Draws everything into stdscr for its current size (the caller refreshes).
  void draw();
  // One key from wget_wch (`function` for KEY_* codes). False when the user leaves: the caller
  // then stops the walk.
  bool press(wint_t key, bool function);
  // A change made elsewhere: the project may have moved on, so the list starts from its top
  // when it did.
  void changedElsewhere();

 private:
  enum class Prompt { None, Interval, Add, Modify, Annotate };

  void put(int row, const std::wstring& text, int attributes);
  // Puts `text` from `row` on, wrapped at the screen's width and at its line breaks, above
  // `bottom`; returns the next free row.
  int putWrapped(int row, int bottom, const std::string& text, int attributes);
  void drawKeys();
  bool pressInPrompt(wint_t key, bool function);
  void startPrompt(Prompt prompt);
  std::wstring promptLabel() const;

  OVWalk& walk_;
  bool colour_;
  int offset_ = 0;            // first to-do shown
  int selected_ = 0;          // the to-do the keys d, m and n act on
  int shownTodoRows_ = 0;     // rows the last draw gave the list
  std::string shownProject_;  // the project the offset and selection belong to
  Prompt prompt_ = Prompt::None;
  std::wstring typed_;
  std::string promptTodo_;       // the to-do a Modify or Annotate prompt is for (its id)
  std::wstring promptTodoName_;  // how the prompt names it ("#12")
  bool showingKeys_ = false;     // `?`: every key, until any key
};
