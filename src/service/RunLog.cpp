#include "service/RunLog.h"

#include "common/Text.h"
#include "platform/TextFiles.h"

namespace zarvo {

long long TamanhoLog(const std::filesystem::path& file) { return FileSizeOrMinusOne(file); }

void TRunLog::Adiciona(const std::string& text) { AdicionaLinha(DataHoraLog(Agora()) + text); }

void TRunLog::AdicionaLinha(const std::string& line) {
  FLines.push_back(line);
  Salva();
}

void TRunLog::Salva() const { GravaLinhas(); }

void TRunLog::IniciaExecucao() {
  if (TamanhoLog(Arquivo()) >= kRunLogLimit) {
    std::error_code ec;
    std::filesystem::remove(Arquivo(), ec);
  }
  FLines.clear();
}

}  // namespace zarvo
