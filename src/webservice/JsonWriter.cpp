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
    AppendInteger(v);
  }
  void Field(const char* name, int64_t v) {
    Name(name);
    AppendInteger(v);
  }
  void Field(const char* name, double v) {
    Name(name);
    AppendJsonNumber(FOut, v);
  }
  void Field(const char* name, bool v) {
    Name(name);
    FOut += v ? "true" : "false";
  }
  // The Malote never fills a date-time; a present one is written as its xs:dateTime text.
  void Field(const char* name, const std::optional<TXSDateTime>& v) {
    Name(name);
    if (v)
      AppendJsonString(FOut, v->ToXml());
    else
      FOut += "null";
  }
  void Field(const char* name, const TOpt<std::string>& v) {
    Name(name);
    AppendJsonString(FOut, *v);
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
  // Written for every member of every record: one append.
  void Name(std::string_view name) {
    char buf[64];
    size_t n = 0;
    if (!FFirst) buf[n++] = ',';
    FFirst = false;
    if (name.size() + 4 > sizeof buf) {
      FOut.append(buf, n);
      FOut += '"';
      FOut += LowerFirst(name[0]);
      FOut.append(name.substr(1));
      FOut += "\":";
      return;
    }
    buf[n++] = '"';
    buf[n++] = LowerFirst(name[0]);
    name.copy(buf + n, name.size() - 1, 1);
    n += name.size() - 1;
    buf[n++] = '"';
    buf[n++] = ':';
    FOut.append(buf, n);
  }
  static char LowerFirst(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
  void Specified(const char* name, bool specified) {
    Name(name);
    FOut.insert(FOut.size() - 2, "_Specified");
    FOut += specified ? "true" : "false";
  }
  template <class I>
  void AppendInteger(I v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    FOut.append(buf, res.ptr);
  }

  std::string& FOut;
  bool FFirst = true;
};

}  // namespace

namespace {

// Amounts and quantities, the most of what the Malote writes, are whole ten-thousandths: the
// double nearest to k / 10^4 for an integer k. Such a number with at most 15 digits reads back
// from 15 significant digits as that decimal exactly, so it is written from k, without the
// general conversion. False for any other number.
bool AppendWholeTenThousandths(std::string& out, double v) {
  const double a = std::fabs(v);
  if (!(a >= 1E-4 && a < 1E11)) return false;
  const long long k = std::llround(a * 10000.0);
  if (static_cast<double>(k) / 10000.0 != a) return false;
  char buf[24];
  char* end = std::to_chars(buf, buf + sizeof buf, k).ptr;
  size_t n = static_cast<size_t>(end - buf);
  if (v < 0) out += '-';
  if (n <= 4) {
    out += "0.";
    out.append(4 - n, '0');
  } else {
    out.append(buf, n - 4);
    out += '.';
  }
  const char* frac = n <= 4 ? buf : end - 4;
  size_t fracLen = static_cast<size_t>(end - frac);
  while (fracLen > 0 && frac[fracLen - 1] == '0') --fracLen;
  if (fracLen == 0)
    out.pop_back();  // the full stop
  else
    out.append(frac, fracLen);
  return true;
}

}  // namespace

void AppendJsonNumber(std::string& out, double v) {
  if (!std::isfinite(v)) throw EJsonValue("A number that is not finite cannot be written as JSON");
  if (v == 0) {  // also for -0
    out += '0';
    return;
  }
  if (AppendWholeTenThousandths(out, v)) return;
  // 15 significant digits, correctly rounded: "-d.dddddddddddddde+XX". to_chars, unlike printf,
  // never takes the decimal separator from the process locale (a pt_BR service would write ",").
  char buf[40];
  const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14).ptr;
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[24];
  size_t n = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  ++p;
  const bool negativeExp = *p++ == '-';
  int exp = 0;
  std::from_chars(p, end, exp);
  if (negativeExp) exp = -exp;
  while (n > 1 && digits[n - 1] == '0') --n;
  // The decision is made on the rounded value, so 999999999999999.9 becomes 1E15.
  if (exp >= 15 || exp < -5) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, n - 1);
    }
    out += 'E';
    char e[8];
    out.append(e, std::to_chars(e, e + sizeof e, exp).ptr);
  } else if (exp >= 0) {
    const size_t intLen = static_cast<size_t>(exp) + 1;
    if (n <= intLen) {
      out.append(digits, n);
      out.append(intLen - n, '0');
    } else {
      out.append(digits, intLen);
      out += '.';
      out.append(digits + intLen, n - intLen);
    }
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out.append(digits, n);
  }
}

std::string JsonNumber(double v) {
  std::string out;
  AppendJsonNumber(out, v);
  return out;
}

// Input that is not valid UTF-8 is not passed through: each bad byte becomes U+FFFD, written
// as \uFFFD (see NextCodePoint), so the document stays valid ASCII JSON.
void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  size_t i = 0;
  while (i < utf8.size()) {
    // Most text is plain ASCII: copied in runs.
    size_t plain = i;
    while (plain < utf8.size()) {
      const auto b = static_cast<unsigned char>(utf8[plain]);
      if (b < 32 || b > 127 || b == '"' || b == '\\' || b == '/') break;
      ++plain;
    }
    out.append(utf8.data() + i, plain - i);
    i = plain;
    if (i == utf8.size()) break;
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
}

std::string JsonString(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  AppendJsonString(out, utf8);
  return out;
}

template <class R>
void AppendJson(std::string& out, const R& record) {
  TJsonWriter(out).Object(record);
}

template <class R>
std::string ToJson(const R& record) {
  std::string out;
  AppendJson(out, record);
  return out;
}

#define ZARVO_INSTANTIATE(R)                \
  template std::string ToJson<R>(const R&); \
  template void AppendJson<R>(std::string&, const R&);
ZARVO_WS_RECORD_TYPES(ZARVO_INSTANTIATE)
#undef ZARVO_INSTANTIATE

}  // namespace zarvo
