/*
 * Sends messages to syslog under the daemon facility, tagged with the program file's name and
 * process id, opening the connection on first use. RunGuarded turns any exception from a handler
 * into an error entry and a false result.
 */
#include "platform/EventLog.h"

#include <syslog.h>

#include <exception>

#include "platform/ProgramDir.h"

namespace zarvo {

namespace {
void Registra(int prioridade, const std::string& message) {
  // openlog keeps the ident pointer: keep the text alive for the whole process.
  static const std::string ident = ProgramFileName();
  // The static initializer runs openlog exactly once, even when several threads log first at the
  // same time.
  static const bool opened = (openlog(ident.c_str(), LOG_PID, LOG_DAEMON), true);
  (void)opened;
  // The message goes as a "%s" argument, so a percent sign in it prints literally.
  syslog(prioridade, "%s", message.c_str());
}
}  // namespace

void EventLogError(const std::string& message) { Registra(LOG_ERR, message); }
void EventLogWarning(const std::string& message) { Registra(LOG_WARNING, message); }
void EventLogInfo(const std::string& message) { Registra(LOG_INFO, message); }

bool RunGuarded(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    EventLogError(e.what());
  } catch (...) {
    EventLogError("Unknown error");
  }
  return false;
}

}  // namespace zarvo
