/*
 * Trims, changes case, compares and splits or joins text using ASCII letters alone; bytes above
 * 127 never fall in a letter range, so UTF-8 sequences pass through unchanged.
 */
#include "platform/AsciiText.h"

namespace zarvo {

namespace {
// Every byte at or below 32 counts as blank, so tab, CR, LF and NUL are trimmed too; the unsigned
// cast keeps bytes above 127, negative as char, from counting.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
// A lowercase ASCII letter sits 32 above its uppercase form: 'a' (97) becomes 'A' (65).
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = Upper(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = Lower(c);
  return r;
}

bool SameText(std::string_view a, std::string_view b) {
  // The byte-by-byte comparison needs equal lengths first: "Abc" matches "aBC".
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find_first_of("\r\n", pos);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(pos));
      break;
    }
    lines.emplace_back(text.substr(pos, nl - pos));
    // CR LF is skipped as one break, a lone CR or LF as one: "a\r\nb\rc" gives a, b, c; "a\n\nb"
    // keeps the empty middle line, and a trailing break adds no empty line.
    pos = nl + ((text[nl] == '\r' && nl + 1 < text.size() && text[nl + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string r;
  for (const auto& l : lines) {
    r += l;
    // Every line, the last included, ends in CR LF: the lines of "a\nb" join to "a\r\nb\r\n".
    r += "\r\n";
  }
  return r;
}

}  // namespace zarvo
