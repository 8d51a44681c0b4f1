// The JSON document of a web-service record (the Malote bundle and the records it holds):
// one line without whitespace, ASCII only. Member names are the field names with the first
// letter in lower case, in field order; each optional field is followed by name_Specified;
// every object ends with "dataContext":null. Pure functions; any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "webservice/WsRecords.h"

namespace zarvo {

// A value that JSON cannot hold (a number that is not finite).
class EJsonValue : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

template <class R>
std::string ToJson(const R& record);
// The same text appended to out (no string of its own per record).
template <class R>
void AppendJson(std::string& out, const R& record);

// A double in the general form with up to 15 significant digits: full stop, no grouping, no
// trailing zeros; exponent form ("1E15", "1E-6", "1.5E-7") at or above 1E15 and below 0.00001.
// Throws EJsonValue for NaN and the infinities.
std::string JsonNumber(double v);
void AppendJsonNumber(std::string& out, double v);

// A JSON string of UTF-8 text, quotes included: quotation mark, backslash and solidus after
// a backslash; \b \t \n \f \r; every other character below 32 or above 127 as \u and four
// upper-case hex digits of its UTF-16 unit(s).
std::string JsonString(std::string_view utf8);
void AppendJsonString(std::string& out, std::string_view utf8);

}  // namespace zarvo
