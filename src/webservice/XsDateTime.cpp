/*
 * Formats xs:dateTime text from the struct's fields and builds such a value from a time point.
 * ToXml checks each field's range before formatting, so an out-of-range value throws instead of
 * producing malformed text.
 */
#include "webservice/XsDateTime.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zarvo {

std::string TXSDateTime::ToXml() const {
  auto out = [](int v, int lo, int hi) { return v < lo || v > hi; };
  // Each field is checked on its own: Day against 1..31 whatever the month, and an offset, when
  // present, within ±840 minutes.
  if (out(Year, 1, 9999) || out(Month, 1, 12) || out(Day, 1, 31) || out(Hour, 0, 23) || out(Minute, 0, 59) ||
      out(Second, 0, 59) || out(Millisecond, 0, 999) || (OffsetMinutes && out(*OffsetMinutes, -14 * 60, 14 * 60)))
    throw std::invalid_argument("Invalid date-time value");
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", Year, Month, Day, Hour, Minute, Second);
  std::string s(buf, n);
  if (Millisecond != 0) {
    n = std::snprintf(buf, sizeof buf, ".%03d", Millisecond);
    s.append(buf, n);
  }
  if (OffsetMinutes) {
    if (*OffsetMinutes == 0) {
      s += 'Z';
    } else {
      int m = std::abs(*OffsetMinutes);
      // Example: OffsetMinutes -330 gives m 330, 5 hours and 30 minutes, so "-05:30".
      n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", *OffsetMinutes < 0 ? '-' : '+', m / 60, m % 60);
      s.append(buf, n);
    }
  }
  return s;
}

TXSDateTime TXSDateTime::LocalAsUtc(TTimePoint t) {
  TLocalTime l = ToLocal(t);
  // The remainder is negative before the epoch, e.g. -1500 ms gives -500, which the next line
  // lifts to 500.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  TXSDateTime d;
  d.Year = l.Year;
  d.Month = l.Month;
  d.Day = l.Day;
  d.Hour = l.Hour;
  d.Minute = l.Minute;
  d.Second = l.Second;
  d.Millisecond = static_cast<int>(ms);
  d.OffsetMinutes = 0;
  return d;
}

}  // namespace zarvo
