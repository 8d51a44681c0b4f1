// The IP service's log "LogIP.log": the lines of the current cycle only, each stamped
// "[dd/MM/yyyy hh:mm:ss] ", written whole (CR LF, no byte-order mark) when the cycle says so.
// Owned by the service object and used on the main thread; the cycle's worker may add a line
// only while the main thread waits for it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/LogLines.h"

namespace zarvo {

inline constexpr const char* kLogIPFileName = "LogIP.log";

// "[dd/MM/yyyy hh:mm:ss] " (closing bracket and one blank).
inline std::string DtTime(TTimePoint now) { return CarimboLog(now); }

class TLogIP : public TLogLines {
 public:
  using TLogLines::TLogLines;

  // Appends the stamp and text as one line; the file changes only with Grava.
  void Adiciona(const std::string& text) { FLines.push_back(DtTime(Agora()) + text); }
  void Limpa() { FLines.clear(); }
  // Replaces the file with the lines (temp file and rename); best effort.
  void Grava() const { GravaLinhas(); }
};

}  // namespace zarvo
