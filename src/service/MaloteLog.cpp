#include "service/MaloteLog.h"

#include "common/Text.h"
#include "platform/TextFiles.h"

namespace zarvo {

void TMaloteLog::LogMalote(const std::string& message) {
  if (FLines.size() >= kMaxLines) FLines.erase(FLines.begin(), FLines.begin() + (FLines.size() - kMaxLines + 1));
  FLines.push_back(FormatDateTime(FNow()) + " -> " + CutToBytes(message, kMaxMessageBytes));
}

void TMaloteLog::Grava() {
  if (FileSizeOrMinusOne(FFile) > kMaxFileBytes) {
    FLines.clear();
    std::error_code ec;
    std::filesystem::remove(FFile, ec);
  }
  std::vector<std::string> lines;
  lines.swap(FLines);
  WriteFileAtomic(FFile, JoinCrLf(lines));
}

}  // namespace zarvo
