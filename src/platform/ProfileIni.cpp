/*
 * Reads and writes single INI keys. The text is split into lines, section headers switch whether
 * later key lines belong to the wanted section, and a case-blind key match gives or replaces the
 * value. A write changes the matching key in place, inserts it after the section's last non-blank
 * line, or appends a new section. The file is read fresh on each call and written back whole.
 */
#include "platform/ProfileIni.h"

#include <system_error>

#include "platform/AsciiText.h"
#include "platform/TextFiles.h"

namespace zarvo {

namespace {

// The section name of a header line "[name]", or nothing.
bool SectionHeader(const std::string& line, std::string& name) {
  std::string t = Trim(line);
  // A header needs "[" plus a closing bracket; text after the bracket is ignored, so "[Main] ;
  // note" names Main.
  if (t.size() < 2 || t.front() != '[') return false;
  auto close = t.find(']');
  if (close == std::string::npos) return false;
  name = Trim(std::string_view(t).substr(1, close - 1));
  return true;
}

bool KeyLine(const std::string& line, std::string& key, std::string& value) {
  auto eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(std::string_view(line).substr(0, eq));
  value = Trim(std::string_view(line).substr(eq + 1));
  // A line is not a key line if it has no "=", its key is empty, or its key starts with ";", which
  // marks a comment: "; a=b" is skipped.
  return !key.empty() && key[0] != ';';
}

// The programs' own configuration: never read through a link or from a file others may write.
std::string ReadIfExists(const std::filesystem::path& p) { return ReadTrustedFile(p).value_or(""); }

}  // namespace

std::string TProfileIni::ReadFrom(const std::string& text, const std::string& section, const std::string& key,
                                  const std::string& def) {
  bool inSection = false;
  for (const auto& line : SplitLines(text)) {
    std::string name, k, v;
    if (SectionHeader(line, name)) {
      // Each header resets the state, so a section that appears twice is searched in both places.
      inSection = SameText(name, section);
    } else if (inSection && KeyLine(line, k, v) && SameText(k, key)) {
      return v;
    }
  }
  return def;
}

std::string TProfileIni::WriteInto(const std::string& text, const std::string& section, const std::string& key,
                                   const std::string& value) {
  auto lines = SplitLines(text);
  const std::string entry = key + "=" + value;
  bool inSection = false;
  long sectionEnd = -1;  // index after the last non-blank line of the section
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name, k, v;
    if (SectionHeader(lines[i], name)) {
      // The next header after the wanted section ends the search, so only its first occurrence is
      // written to.
      if (inSection) break;
      inSection = SameText(name, section);
      if (inSection) sectionEnd = static_cast<long>(i) + 1;
    } else if (inSection) {
      if (KeyLine(lines[i], k, v) && SameText(k, key)) {
        lines[i] = entry;
        return JoinCrLf(lines);
      }
      // Blank lines do not move sectionEnd: with "[A]", "x=1", "", "[B]", a new key goes at index
      // 2, before the blank line.
      if (!Trim(lines[i]).empty()) sectionEnd = static_cast<long>(i) + 1;
    }
  }
  if (sectionEnd >= 0) {
    lines.insert(lines.begin() + sectionEnd, entry);
  } else {
    // With no such section, it is appended at the end with the entry, with no blank line before
    // it.
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  }
  return JoinCrLf(lines);
}

std::string TProfileIni::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  // A missing or rejected file reads as empty text, and so gives the default.
  return ReadFrom(ReadIfExists(FPath), section, key, def);
}

void TProfileIni::WriteString(const std::string& section, const std::string& key, const std::string& value) const {
  WriteFileAtomic(FPath, WriteInto(ReadIfExists(FPath), section, key, value), kModoPrivado);
}

}  // namespace zarvo
