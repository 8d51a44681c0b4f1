/*
 * Appends stamped lines to a list held in memory, capped at kMaxLines, and writes them out,
 * starting afresh when the file is already over the byte limit.
 */
#include "service/MaloteLog.h"

#include "common/Text.h"
#include "platform/TextFiles.h"

namespace zarvo {

void TMaloteLog::LogMalote(const std::string& message) {
  // At the cap this drops just enough of the oldest lines that the list holds exactly kMaxLines
  // after the new one is added.
  if (FLines.size() >= kMaxLines) FLines.erase(FLines.begin(), FLines.begin() + (FLines.size() - kMaxLines + 1));
  FLines.push_back(FormatDateTime(Agora()) + " -> " + CutToBytes(message, kMaxMessageBytes));
}

void TMaloteLog::Grava() {
  if (FileSizeOrMinusOne(Arquivo()) > kMaxFileBytes) {
    FLines.clear();
    std::error_code ec;
    std::filesystem::remove(Arquivo(), ec);
  }
  GravaLinhas();
  FLines.clear();
}

}  // namespace zarvo
