// Text at the bottom of the layers: trimming, ASCII-only case changes and comparisons, and
// lines split at CR LF, CR or LF. Other bytes (UTF-8 sequences) pass unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

// Drops leading and trailing characters at or below the blank (control characters included).
std::string Trim(std::string_view s);

// ASCII-only case changes; other bytes (UTF-8 sequences) pass unchanged.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);

// Letters and digits of ASCII only, whatever the process locale (a single-byte locale would
// take bytes of UTF-8 sequences for letters).
constexpr bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Not empty and nothing but ASCII digits.
constexpr bool IsAsciiDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
// The unreserved characters of a URL.
constexpr bool IsUrlUnreserved(unsigned char c) {
  return IsAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

// Lines split at CR LF, CR or LF; joined with CR LF after every line.
std::vector<std::string> SplitLines(std::string_view text);
std::string JoinCrLf(const std::vector<std::string>& lines);

}  // namespace zarvo
