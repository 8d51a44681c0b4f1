// The clock as one injectable function, so that tests can set "now"; and the fixed
// date/time texts the logs use ("dd/mm/yyyy", 24-hour "hh:mm:ss", local time).
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace zarvo {

using TTimePoint = std::chrono::system_clock::time_point;
using TNowFunc = std::function<TTimePoint()>;

TTimePoint SystemNow();

struct TLocalTime {
  int Year, Month, Day, Hour, Minute, Second, WeekDay;  // WeekDay: 0 = Sunday
};
TLocalTime ToLocal(TTimePoint t);
// A local wall-clock time back to a time point (tests use it to set "now").
TTimePoint FromLocal(int year, int month, int day, int hour, int minute, int second);

std::string FormatDate(TTimePoint t);      // dd/mm/yyyy
std::string FormatTime(TTimePoint t);      // hh:mm:ss
std::string FormatDateTime(TTimePoint t);  // dd/mm/yyyy hh:mm:ss

}  // namespace zarvo
