// Event log stand-in: errors that escape a handler, and a daemon's start and runs, go to
// syslog (the journal keeps them), tagged with the program file's name. Safe to call from
// any thread.
#pragma once

#include <functional>
#include <string>

namespace zarvo {

void EventLogError(const std::string& message);
void EventLogWarning(const std::string& message);
// What an operator reading the journal wants to see of a daemon's life: its start, its runs.
void EventLogInfo(const std::string& message);

// Runs a handler; an exception escaping it is written to the event log and swallowed, so the
// event loop goes on and the next tick runs normally. Returns false when it caught one.
bool RunGuarded(const std::function<void()>& handler);

}  // namespace zarvo
