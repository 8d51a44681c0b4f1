// The contract's date-time value (xs:dateTime): wall-clock fields and an optional zone offset,
// carried as given (no conversion). A plain value; any thread.
#pragma once

#include <optional>
#include <string>

#include "common/Clock.h"

namespace zarvo {

struct TXSDateTime {
  int Year = 1, Month = 1, Day = 1;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  std::optional<int> OffsetMinutes;  // none: no zone written; 0: "Z"

  // "yyyy-mm-ddThh:nn:ss" + ".zzz" when there are milliseconds + "Z" or "+hh:nn"/"-hh:nn".
  // Throws std::invalid_argument for a field out of its range.
  std::string ToXml() const;

  // The local wall-clock time of t marked as UTC without applying the zone's offset (the
  // backup report sends its time this way).
  static TXSDateTime LocalAsUtc(TTimePoint t);
};

}  // namespace zarvo
