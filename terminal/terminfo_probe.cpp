// Apart from the rest: term.h defines macros named after every terminal capability (columns,
// hangup, ...), which would clash with ordinary names elsewhere.
#include "terminal/terminfo_probe.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

#include <cstdlib>

bool OVTerminalCanAddressCursor() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return false;
  int status = 0;
  // With a status to fill, setupterm reports an unknown terminal there instead of printing.
  if (setupterm(term, STDOUT_FILENO, &status) != OK || status != 1) return false;
  const char* move = tigetstr("cup");
  const bool can = move != nullptr && move != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  cur_term = nullptr;
  return can;
}
