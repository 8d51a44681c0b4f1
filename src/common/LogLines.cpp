/*
 * Writes a log's lines to its file through WriteFileAtomic and reports write failures to the event
 * log at most once per kAvisoIntervalo.
 */
#include "common/LogLines.h"

#include "platform/AsciiText.h"
#include "platform/EventLog.h"
#include "platform/TextFiles.h"

namespace zarvo {

std::string CarimboLog(TTimePoint now) { return "[" + FormatDateTime(now) + "] "; }

bool TLogLines::GravaLinhas() const {
  try {
    WriteFileAtomic(FFile, JoinCrLf(FLines), kModoPublico);
    return true;
  } catch (const std::exception& e) {
    auto agora = std::chrono::steady_clock::now();
    // The first failure is reported at once, since FUltimoAviso starts empty.
    if (!FUltimoAviso || agora - *FUltimoAviso >= kAvisoIntervalo) {
      FUltimoAviso = agora;
      EventLogError(std::string(e.what()) + " (the log's lines are kept in memory; further failures of this log are "
                    "not reported for 10 minutes)");
    }
    return false;
  }
}

}  // namespace zarvo
