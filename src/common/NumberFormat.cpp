/*
 * Formats numbers for the logs: grouped two-decimal values with the locale's separators, and byte
 * counts as MiB.
 */
#include "common/NumberFormat.h"

#include <iomanip>
#include <locale>
#include <sstream>

#include <charconv>
#include <clocale>
#include <cmath>

namespace zarvo {

std::string FormatFloatMilhar(double v) {
  const lconv* lc = std::localeconv();
  std::string dec = (lc && lc->decimal_point && *lc->decimal_point) ? lc->decimal_point : ".";
  std::string sep = (lc && lc->thousands_sep) ? lc->thousands_sep : "";
  // The C locale has a "." point and no grouping separator; that pair is switched to "," and ".".
  if (dec == "." && sep.empty()) {
    dec = ",";
    sep = ".";
  }
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, 2);
  if (ec != std::errc()) return "NAN";
  std::string digits(buf, end);
  auto point = digits.find('.');
  std::string whole = digits.substr(0, point), frac = digits.substr(point + 1);
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    // A separator goes before each digit that starts a group of three counted from the right:
    // 1234567.89 gives 1.234.567,89.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += sep;
    grouped += whole[i];
  }
  // No minus for a value that rounds to zero, such as -0.001, which prints 0,00.
  bool negative = std::signbit(v) && (whole != "0" || frac != "00");
  return (negative ? "-" : "") + grouped + dec + frac;
}

std::string FormatMegas(uint64_t bytes) {
  // A point whatever the process locale.
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << std::fixed << std::setprecision(1) << static_cast<double>(bytes) / (1024.0 * 1024.0) << " MB";
  return s.str();
}

}  // namespace zarvo
