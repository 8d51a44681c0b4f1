// What the programs' three logs share: lines held in memory, the file they are written to
// (replaced whole, CR LF after every line, no byte-order mark) and the clock that stamps them.
// Each log keeps its own line format and writing rule. Main thread only.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/Clock.h"

namespace zarvo {

// "[dd/MM/yyyy hh:mm:ss] " (closing bracket and one blank): the run log's and the IP log's stamp.
std::string CarimboLog(TTimePoint now);

class TLogLines {
 public:
  TLogLines(std::filesystem::path file, TNowFunc now) : FFile(std::move(file)), FNow(std::move(now)) {}
  virtual ~TLogLines() = default;

  const std::vector<std::string>& Linhas() const { return FLines; }
  const std::filesystem::path& Arquivo() const { return FFile; }

 protected:
  TTimePoint Agora() const { return FNow(); }
  // Replaces the file with the lines (temp file and rename). Best effort: a log that cannot
  // be written must not stop the work it records, so a failure goes to syslog instead (once
  // per kAvisoIntervalo) and false comes back.
  bool GravaLinhas() const;

  std::vector<std::string> FLines;

 private:
  static constexpr std::chrono::minutes kAvisoIntervalo{10};

  std::filesystem::path FFile;
  TNowFunc FNow;
  mutable std::optional<std::chrono::steady_clock::time_point> FUltimoAviso;
};

}  // namespace zarvo
