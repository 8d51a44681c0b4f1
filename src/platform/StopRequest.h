// The process's request to stop (systemd's stop, Ctrl-C): set once by the signal thread, read
// at the safe points of long work and by every HTTP transfer in progress. A thread defers it
// while it finishes a step that must not be cut in half (the commit of a staged upload).
#pragma once

#include <stdexcept>

namespace zarvo {

// Raised at a safe point once a stop was requested; the work in progress is abandoned.
class EStopRequested : public std::runtime_error {
 public:
  EStopRequested() : std::runtime_error("O serviço está sendo parado") {}
};

void RequestStop();
// True once a stop was requested, unless the calling thread defers it.
bool StopRequested();
// Throws EStopRequested when StopRequested().
void ThrowIfStopRequested();
// Tests run several stops in one process.
void ClearStopRequest();

// Defers the stop on this thread for the guard's lifetime.
class TStopDeferral {
 public:
  TStopDeferral();
  ~TStopDeferral();
  TStopDeferral(const TStopDeferral&) = delete;
  TStopDeferral& operator=(const TStopDeferral&) = delete;
};

}  // namespace zarvo
