#include "common/LogLines.h"

#include "platform/AsciiText.h"
#include "platform/TextFiles.h"

namespace zarvo {

std::string CarimboLog(TTimePoint now) { return "[" + FormatDateTime(now) + "] "; }

void TLogLines::GravaLinhas() const { WriteFileAtomic(FFile, JoinCrLf(FLines)); }

}  // namespace zarvo
