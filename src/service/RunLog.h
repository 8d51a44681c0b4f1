// The backup run log: the ordered list of lines shown as "LogBackup.log". Every save replaces
// the whole file with the list (CR LF, no byte-order mark). Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/LogLines.h"

namespace zarvo {

inline constexpr const char* kRunLogFileName = "LogBackup.log";
inline constexpr long long kRunLogLimit = 5000000;

// "[dd/MM/yyyy hh:mm:ss] " (closing bracket and one blank).
inline std::string DataHoraLog(TTimePoint now) { return CarimboLog(now); }

// Size in bytes of the named file, or -1 when it does not exist.
long long TamanhoLog(const std::filesystem::path& file);

class TRunLog : public TLogLines {
 public:
  using TLogLines::TLogLines;

  // Appends the stamp and text as one line, then saves the whole list.
  void Adiciona(const std::string& text);
  // Appends a line as given (no stamp) and saves.
  void AdicionaLinha(const std::string& line);
  // Appends a line as given without saving: it reaches the file with the next saved line.
  void AdicionaSemSalvar(const std::string& line) { FLines.push_back(line); }
  void Salva() const;
  // Run-start housekeeping: a file of 5,000,000 bytes or more is deleted; the list is emptied.
  void IniciaExecucao();

 private:
  // Lines written before this process's first run (start-up, recovery, a refused
  // configuration) come after the last run's lines instead of replacing them.
  void PreservaAnterior();
  bool FExecucaoIniciada = false;
  bool FAnteriorPreservado = false;
};

}  // namespace zarvo
