#include "common/Text.h"

#include <charconv>
#include <limits>

namespace zarvo {

namespace {
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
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

size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if (!IsContinuation(c)) ++n;
  return n;
}

std::string CutToWidth(std::string_view s, size_t width) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!IsContinuation(static_cast<unsigned char>(s[i]))) {
      if (chars == width) return std::string(s.substr(0, i));
      ++chars;
    }
  }
  return std::string(s);
}

std::string CutToBytes(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return std::string(s);
  size_t end = maxBytes;
  while (end > 0 && IsContinuation(static_cast<unsigned char>(s[end]))) --end;
  return std::string(s.substr(0, end));
}

std::optional<int> ParseInt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  size_t start = (s[0] == '+') ? 1 : 0;
  long long v = 0;
  auto first = s.data() + start, last = s.data() + s.size();
  if (first == last) return std::nullopt;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(v);
}

int StrToIntDef(std::string_view s, int def) { return ParseInt(s).value_or(def); }

std::string FormatMaskText(std::string_view mask, std::string_view digits) {
  mask = mask.substr(0, mask.find(';'));
  std::string r;
  size_t d = 0;
  for (char m : mask) {
    if (m == '9') {
      if (d < digits.size()) r += digits[d++];
    } else {
      r += m;
    }
  }
  return r;
}

std::string ExtractFileName(const std::string& path) {
  auto sep = path.find_last_of('/');
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  auto sep = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return path + ext;
  return path.substr(0, dot) + ext;
}

std::string LowerFileName(const std::string& path) {
  auto sep = path.find_last_of('/');
  if (sep == std::string::npos) return LowerCase(path);
  return path.substr(0, sep + 1) + LowerCase(path.substr(sep + 1));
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
    pos = nl + ((text[nl] == '\r' && nl + 1 < text.size() && text[nl + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string r;
  for (const auto& l : lines) {
    r += l;
    r += "\r\n";
  }
  return r;
}

}  // namespace zarvo
