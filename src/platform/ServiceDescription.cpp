/*
 * Sets the Description line in the [Unit] section of a unit file. It replaces the first such line
 * there, adds one after the header, or puts a new [Unit] section at the top. Returns false when
 * the file is not a regular file.
 */
#include "platform/ServiceDescription.h"

#include "platform/AsciiText.h"
#include "platform/TextFiles.h"

namespace zarvo {

bool WriteServiceDescription(const std::filesystem::path& unitDir, const std::string& serviceName,
                             const std::string& description) {
  auto file = unitDir / (serviceName + ".service");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  const std::string before = ReadWholeFile(file);
  auto lines = SplitLines(before);
  const std::string entry = "Description=" + description;
  bool inUnit = false, done = false;
  size_t unitHeader = lines.size();
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    std::string t = Trim(lines[i]);
    if (!t.empty() && t[0] == '[') {
      // Header lines switch inUnit, so only a Description= line inside [Unit] is replaced.
      inUnit = (t == "[Unit]");
      if (inUnit) unitHeader = i;
    } else if (inUnit && t.rfind("Description=", 0) == 0) {
      lines[i] = entry;
      done = true;
    }
  }
  if (!done) {
    if (unitHeader == lines.size()) {
      // With no [Unit] header, a new section with the entry and a blank separator line goes first.
      lines.insert(lines.begin(), {"[Unit]", entry, ""});
    } else {
      lines.insert(lines.begin() + static_cast<long>(unitHeader) + 1, entry);
    }
  }
  std::string text;
  // Lines are joined with LF, not CR LF, so a last line without a break gains one.
  for (const auto& l : lines) text += l + "\n";
  // The running service may not write its unit folder (ProtectSystem=full); an unchanged unit
  // needs no write.
  if (text != before) WriteFileAtomic(file, text, kModoPublico);
  return true;
}

}  // namespace zarvo
