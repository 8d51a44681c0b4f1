/*
 * Converts between system-clock time points and local wall-clock fields with the reentrant C time
 * functions, and formats them as the fixed texts the logs use.
 */
#include "common/Clock.h"

#include <cstdio>
#include <ctime>

namespace zarvo {

TTimePoint SystemNow() { return std::chrono::system_clock::now(); }

TLocalTime ToLocal(TTimePoint t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

TTimePoint FromLocal(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime work out whether daylight saving applies, so the fields are read as the local
  // clock showed them.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

std::string FormatDate(TTimePoint t) {
  auto l = ToLocal(t);
  char buf[48];
  // Zero-padded, day first, so each field keeps a fixed width.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", l.Day, l.Month, l.Year);
  return buf;
}

std::string FormatTime(TTimePoint t) {
  auto l = ToLocal(t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", l.Hour, l.Minute, l.Second);
  return buf;
}

std::string FormatDateTime(TTimePoint t) { return FormatDate(t) + " " + FormatTime(t); }

}  // namespace zarvo
