/*
 * Builds a log line's bracketed date stamp and writes the kept lines, joined with CR LF, to the
 * file.
 */
#include "ipservice/LogIP.h"

#include "common/Text.h"
#include "platform/TextFiles.h"

namespace zarvo {

std::string DtTime(TTimePoint now) { return "[" + FormatDateTime(now) + "] "; }

void TLogIP::Grava() const { WriteFileAtomic(FFile, JoinCrLf(FLines)); }

}  // namespace zarvo
