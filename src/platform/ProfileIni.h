// Single-key reads and writes of an INI file with Windows profile semantics: section and key
// names compared without regard to case, blanks around values dropped, a missing file, section
// or key reads as the default, a write adds a missing section at the end of the file.
// Each call reads the file anew, as the profile API does; writes go through temp-and-rename.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zarvo {

class TProfileIni {
 public:
  explicit TProfileIni(std::filesystem::path path) : FPath(std::move(path)) {}

  const std::filesystem::path& Path() const { return FPath; }
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  void WriteString(const std::string& section, const std::string& key, const std::string& value) const;

  // Parsing of text already in memory, for callers that read the file once.
  static std::string ReadFrom(const std::string& text, const std::string& section, const std::string& key,
                              const std::string& def);
  static std::string WriteInto(const std::string& text, const std::string& section, const std::string& key,
                               const std::string& value);

 private:
  std::filesystem::path FPath;
};

}  // namespace zarvo
