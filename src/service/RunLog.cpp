#include "service/RunLog.h"

#include "common/Text.h"
#include "platform/TextFiles.h"

namespace zarvo {

std::string DataHoraLog(TTimePoint now) { return "[" + FormatDateTime(now) + "] "; }

long long TamanhoLog(const std::filesystem::path& file) { return FileSizeOrMinusOne(file); }

void TRunLog::Adiciona(const std::string& text) { AdicionaLinha(DataHoraLog(FNow()) + text); }

void TRunLog::AdicionaLinha(const std::string& line) {
  FLines.push_back(line);
  Salva();
}

void TRunLog::Salva() const { WriteFileAtomic(FFile, JoinCrLf(FLines)); }

void TRunLog::IniciaExecucao() {
  if (TamanhoLog(FFile) >= kRunLogLimit) {
    std::error_code ec;
    std::filesystem::remove(FFile, ec);
  }
  FLines.clear();
}

}  // namespace zarvo
