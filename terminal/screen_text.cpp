/*
 * Makes text fit for a character-cell screen, then measures, cuts and wraps it by columns and
 * turns it back into UTF-8. Fitting and wrapping share width(), so their sums agree with
 * OVColumns(). Control characters are replaced only in OVScreenText(), so outside text has to pass
 * through it before the other functions.
 */
#include "terminal/screen_text.h"

#include <unicode/utf8.h>

#include <cwchar>

namespace {

constexpr wchar_t kReplacement = 0xFFFD;
constexpr wchar_t kEllipsis = 0x2026;

// wcwidth gives -1 for what it cannot print; counting that as 1 keeps a sum from shrinking.
// Combining marks keep their 0.
int width(wchar_t c) {
  const int w = ::wcwidth(c);
  return w < 0 ? 1 : w;
}

}  // namespace

std::wstring OVScreenText(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const int32_t length = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // Moves `i` past what it read and makes `c` negative for ill-formed bytes, so the loop always
    // advances.
    U8_NEXT(bytes, i, length, c);
    // Tested first, because these three also lie below 0x20 and would otherwise become U+FFFD.
    if (c == '\t' || c == '\n' || c == '\r') {
      out.push_back(L' ');
    } else if (c < 0 || c < 0x20 || (c >= 0x7F && c < 0xA0) || ::wcwidth(c) < 0) {
      out.push_back(kReplacement);
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  }
  return out;
}

int OVColumns(std::wstring_view text) {
  int columns = 0;
  for (wchar_t c : text) columns += width(c);
  return columns;
}

std::wstring OVFitColumns(std::wstring_view text, int columns) {
  if (columns <= 0) return {};
  // Text that fits exactly is returned whole, before a column is set aside for the ellipsis.
  if (OVColumns(text) <= columns) return std::wstring(text);
  // Room for the ellipsis; the marks after the last character kept belong to it.
  std::wstring out;
  int used = 0;
  for (wchar_t c : text) {
    const int w = width(c);
    // With 8 columns "Garden shed" stops at 7, after "Garden ". A mark of width 0 never trips this
    // test.
    if (used + w > columns - 1) break;
    out.push_back(c);
    used += w;
  }
  out.push_back(kEllipsis);
  return out;
}

std::vector<std::wstring> OVWrapColumns(std::wstring_view text, int columns) {
  std::vector<std::wstring> lines;
  if (columns <= 0) return lines;
  std::wstring line;
  int used = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // The next word and the spaces before it.
    std::size_t end = i;
    while (end < text.size() && text[end] == L' ') ++end;
    while (end < text.size() && text[end] != L' ') ++end;
    std::wstring_view word = text.substr(i, end - i);
    const int w = OVColumns(word);
    if (used + w <= columns) {
      line.append(word);
      used += w;
    } else {
      // The word starts a new line without its leading spaces.
      std::size_t start = word.find_first_not_of(L' ');
      word = start == std::wstring_view::npos ? std::wstring_view() : word.substr(start);
      // Spaces at the end of the text leave an empty word here, so they add no line of their own.
      if (!line.empty()) lines.push_back(line);
      line.clear();
      used = 0;
      // A word wider than a line is split by columns; its last piece stays open, and the next word
      // may join it.
      for (wchar_t c : word) {
        const int cw = width(c);
        if (used + cw > columns && !line.empty()) {
          lines.push_back(line);
          line.clear();
          used = 0;
        }
        line.push_back(c);
        used += cw;
      }
    }
    i = end;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string OVUTF8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    uint8_t bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    // This macro does not check bounds; U8_MAX_LENGTH bytes hold the longest encoding of one code
    // point.
    U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(wc));
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  }
  return out;
}
