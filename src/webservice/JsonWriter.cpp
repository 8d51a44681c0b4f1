#include "webservice/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "webservice/Utf8.h"

namespace zarvo {

namespace {

void AppendU(std::string& out, unsigned unit) {
  static const char* hex = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 15];
}

// Walks a record's Describe() and appends its JSON object.
class TJsonWriter {
 public:
  explicit TJsonWriter(std::string& out) : FOut(out) {}

  template <class R>
  void Object(const R& record) {
    bool outerFirst = FFirst;
    FFirst = true;
    FOut += '{';
    record.Describe(*this);
    Name("dataContext");
    FOut += "null}";
    FFirst = outerFirst;
  }

  void Field(const char* name, int32_t v) {
    Name(name);
    FOut += std::to_string(v);
  }
  void Field(const char* name, int64_t v) {
    Name(name);
    FOut += std::to_string(v);
  }
  void Field(const char* name, double v) {
    Name(name);
    FOut += JsonNumber(v);
  }
  void Field(const char* name, bool v) {
    Name(name);
    FOut += v ? "true" : "false";
  }
  // The Malote never fills a date-time; a present one is written as its xs:dateTime text.
  void Field(const char* name, const std::optional<TXSDateTime>& v) {
    Name(name);
    FOut += v ? JsonString(v->ToXml()) : "null";
  }
  void Field(const char* name, const TOpt<std::string>& v) {
    Name(name);
    FOut += JsonString(*v);
    Specified(name, v.Specified());
  }
  template <class R>
  void Field(const char* name, const TOpt<std::shared_ptr<R>>& v) {
    Name(name);
    Nested(*v);
    Specified(name, v.Specified());
  }
  template <class R>
  void Field(const char* name, const TOpt<TList<R>>& v, const char* /*itemName*/) {
    Name(name);
    FOut += '[';
    bool first = true;
    for (const auto& item : *v) {
      if (!first) FOut += ',';
      first = false;
      Nested(item);
    }
    FOut += ']';
    Specified(name, v.Specified());
  }

 private:
  template <class R>
  void Nested(const std::shared_ptr<R>& p) {
    if (p)
      Object(*p);
    else
      FOut += "null";
  }
  void Name(const char* name) {
    if (!FFirst) FOut += ',';
    FFirst = false;
    FOut += '"';
    if (name[0] >= 'A' && name[0] <= 'Z')
      FOut += static_cast<char>(name[0] - 'A' + 'a');
    else
      FOut += name[0];
    FOut += name + 1;
    FOut += "\":";
  }
  void Specified(const char* name, bool specified) {
    Name((std::string(name) + "_Specified").c_str());
    FOut += specified ? "true" : "false";
  }

  std::string& FOut;
  bool FFirst = true;
};

}  // namespace

std::string JsonNumber(double v) {
  if (!std::isfinite(v)) throw EJsonValue("A number that is not finite cannot be written as JSON");
  if (v == 0) return "0";  // also for -0
  // 15 significant digits, correctly rounded: "-d.dddddddddddddde+XX". to_chars, unlike printf,
  // never takes the decimal separator from the process locale (a pt_BR service would write ",").
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  std::string s(buf, res.ptr);
  std::string out;
  size_t i = 0;
  if (s[0] == '-') {
    out += '-';
    i = 1;
  }
  size_t e = s.find('e');
  std::string digits;
  for (size_t k = i; k < e; ++k)
    if (s[k] != '.') digits += s[k];
  int exp = std::atoi(s.c_str() + e + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The decision is made on the rounded value, so 999999999999999.9 becomes 1E15.
  if (exp >= 15 || exp < -5) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exp);
  } else if (exp >= 0) {
    size_t intLen = static_cast<size_t>(exp) + 1;
    if (digits.size() <= intLen) {
      out += digits + std::string(intLen - digits.size(), '0');
    } else {
      out += digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
  } else {
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  }
  return out;
}

// Input that is not valid UTF-8 is not passed through: each bad byte becomes U+FFFD, written
// as \uFFFD (see NextCodePoint), so the document stays valid ASCII JSON.
std::string JsonString(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = NextCodePoint(utf8, i);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 32 || (c > 127 && c < 0x10000)) {
          AppendU(out, static_cast<unsigned>(c));
        } else if (c >= 0x10000) {
          char32_t u = c - 0x10000;
          AppendU(out, 0xD800 + static_cast<unsigned>(u >> 10));
          AppendU(out, 0xDC00 + static_cast<unsigned>(u & 0x3FF));
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

template <class R>
std::string ToJson(const R& record) {
  std::string out;
  TJsonWriter(out).Object(record);
  return out;
}

#define ZARVO_INSTANTIATE(R) template std::string ToJson<R>(const R&);
ZARVO_WS_RECORD_TYPES(ZARVO_INSTANTIATE)
#undef ZARVO_INSTANTIATE

}  // namespace zarvo
