#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text for a character-cell screen: names and titles come in any script, so they are measured
// in terminal columns (wcwidth, as the terminal library measures them), never in bytes. Needs a
// UTF-8 LC_CTYPE for the widths (the terminal review sets one).

// The UTF-8 text as wide characters: bytes that are not UTF-8 and control characters become
// U+FFFD, tabs and line breaks a space, so nothing in a name can move the cursor.
std::wstring OVScreenText(std::string_view utf8);

// The columns `text` takes on screen (characters the terminal cannot show count as one).
int OVColumns(std::wstring_view text);

// `text` cut to at most `columns` columns, ending in "…" when something was cut. A wide
// character is never split, and combining marks stay with the character they follow.
std::wstring OVFitColumns(std::wstring_view text, int columns);

// `text` broken into lines of at most `columns` columns, at spaces where it can be and inside
// a word only when the word alone is wider than a line.
std::vector<std::wstring> OVWrapColumns(std::wstring_view text, int columns);

// Back to UTF-8, for the line mode's plain output.
std::string OVUTF8(std::wstring_view text);
