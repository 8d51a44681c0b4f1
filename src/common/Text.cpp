/*
 * Small string helpers for UTF-8 bytes, decimal numbers, edit masks and "/"-separated paths. The
 * UTF-8 helpers treat any byte of the form 10xxxxxx as part of the character before it.
 */
#include "common/Text.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace zarvo {

namespace {
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

// Counts every byte that is not a continuation byte: "é" (C3 A9) counts 1.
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
      // Returns at the lead byte of character width+1: "aéb" cut to 2 gives "aé".
      if (chars == width) return std::string(s.substr(0, i));
      ++chars;
    }
  }
  return std::string(s);
}

// Backs off to the lead byte at maxBytes so a split sequence is dropped whole: "aé" (61 C3 A9) cut
// to 2 bytes gives "a".
std::string CutToBytes(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return std::string(s);
  size_t end = maxBytes;
  while (end > 0 && IsContinuation(static_cast<unsigned char>(s[end]))) --end;
  return std::string(s.substr(0, end));
}

std::optional<int> ParseInt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // from_chars does not accept '+', so it is skipped here; a '-' is left for from_chars.
  size_t start = (s[0] == '+') ? 1 : 0;
  long long v = 0;
  auto first = s.data() + start, last = s.data() + s.size();
  if (first == last) return std::nullopt;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  // Parsed as long long first, so a value outside int's range is rejected instead of wrapping.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(v);
}

int StrToIntDef(std::string_view s, int def) { return ParseInt(s).value_or(def); }

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string JoinWithComma(const std::vector<std::string>& names) {
  std::string r;
  for (const auto& n : names) r += (r.empty() ? "" : ", ") + n;
  return r;
}

std::optional<uint64_t> ParseUInt64(std::string_view s) {
  if (s.empty() || !IsAsciiDigits(s)) return std::nullopt;
  uint64_t v = 0;
  // A value above 2^64-1 makes from_chars fail, which gives nullopt.
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string FormatMaskText(std::string_view mask, std::string_view digits) {
  mask = mask.substr(0, mask.find(';'));
  std::string r;
  size_t d = 0;
  for (char m : mask) {
    if (m == '9') {
      // Missing digits leave their '9' positions empty while literals are still copied: mask
      // "99.999" with "123" gives "12.3".
      if (d < digits.size()) r += digits[d++];
    } else {
      r += m;
    }
  }
  return r;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string ExtractFileName(const std::string& path) {
  auto sep = path.find_last_of('/');
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  auto sep = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  // A dot before the last '/' belongs to a folder, so the extension is appended: "a.b/c" with
  // ".txt" gives "a.b/c.txt".
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return path + ext;
  return path.substr(0, dot) + ext;
}

std::string LowerFileName(const std::string& path) {
  auto sep = path.find_last_of('/');
  if (sep == std::string::npos) return LowerCase(path);
  return path.substr(0, sep + 1) + LowerCase(path.substr(sep + 1));
}

}  // namespace zarvo
