/*
 * Keeps the run log as lines in memory and rewrites the file at every save. Before the first run,
 * the file's earlier lines are read once and put ahead of new ones; IniciaExecucao stops that,
 * deleting an oversized file and emptying the list.
 */
#include "service/RunLog.h"

#include "common/Text.h"
#include "platform/TextFiles.h"

namespace zarvo {

long long TamanhoLog(const std::filesystem::path& file) { return FileSizeOrMinusOne(file); }

void TRunLog::Adiciona(const std::string& text) { AdicionaLinha(DataHoraLog(Agora()) + text); }

void TRunLog::AdicionaLinha(const std::string& line) {
  PreservaAnterior();
  FLines.push_back(line);
  Salva();
}

void TRunLog::PreservaAnterior() {
  if (FExecucaoIniciada || FAnteriorPreservado) return;
  // Set before reading, so an unreadable file is not retried at every line.
  FAnteriorPreservado = true;
  try {
    auto texto = ReadTrustedFile(Arquivo(), static_cast<uint64_t>(kRunLogLimit));
    if (!texto) return;
    std::vector<std::string> anteriores = SplitLines(*texto);
    FLines.insert(FLines.begin(), anteriores.begin(), anteriores.end());
  } catch (const std::exception&) {
    // A log that cannot be read (too large, not ours) is started anew, as at a run's start.
  }
}

void TRunLog::Salva() const { GravaLinhas(); }

void TRunLog::IniciaExecucao() {
  FExecucaoIniciada = true;
  // A missing file gives -1, so nothing is removed.
  if (TamanhoLog(Arquivo()) >= kRunLogLimit) {
    std::error_code ec;
    std::filesystem::remove(Arquivo(), ec);
  }
  FLines.clear();
}

}  // namespace zarvo
