#include "platform/StopRequest.h"

#include <atomic>

namespace zarvo {

namespace {
// The one process-wide flag: signals are received once per process.
std::atomic<bool> gStop{false};
thread_local int tDeferred = 0;
}  // namespace

void RequestStop() { gStop = true; }
bool StopRequested() { return tDeferred == 0 && gStop.load(); }
void ThrowIfStopRequested() {
  if (StopRequested()) throw EStopRequested();
}
void ClearStopRequest() { gStop = false; }

TStopDeferral::TStopDeferral() { ++tDeferred; }
TStopDeferral::~TStopDeferral() { --tDeferred; }

}  // namespace zarvo
