/*
 * Implements a forward-only query over the Firebird client. SetSQL turns ":NAME" placeholders into
 * "?"; Open and ExecSQL prepare the statement in the query's own transaction, bind each parameter
 * as a 32-bit integer and execute. Prepare lays every output column into one buffer, FFetchBuf,
 * which the server fills on each fetch. Each fetched row is copied into FRow, or, when RecordCount
 * reads ahead, queued in FAhead for Next to use. TFbField reads FRow through column offsets and
 * converts values to text, integers, currency (value x 10,000), doubles or dates, while Close
 * commits and Release frees the statement, transaction and buffers.
 */
#include "firebird/FbQuery.h"

#include <ibase.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "common/Text.h"
#include "firebird/FbError.h"

namespace zarvo {

namespace {

// Four decimals, so a currency amount of 1 is held as 10000; the UTF-8 id is compared with the low
// byte of a CHAR column's subtype.
constexpr int kCurrencyScale = 4;
constexpr short kUtf8CharsetId = 4;

XSQLDA* Sqlda(const std::unique_ptr<char[]>& p) { return reinterpret_cast<XSQLDA*>(p.get()); }

// XSQLDA_LENGTH(n) is the header plus n sqlvar slots, zeroed here. sqln tells the client how many
// slots exist; when the statement has more columns, sqld reports the real count, which Prepare
// relies on.
std::unique_ptr<char[]> NewSqlda(int n) {
  auto p = std::make_unique<char[]>(XSQLDA_LENGTH(n));
  std::memset(p.get(), 0, XSQLDA_LENGTH(n));
  Sqlda(p)->version = SQLDA_VERSION1;
  Sqlda(p)->sqln = static_cast<ISC_SHORT>(n);
  return p;
}

// Zero or a negative n yields 1, so a scale of zero divides by 1 in AsFloat.
int64_t Pow10(int n) {
  int64_t r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

// q = a / b rounded half to even (b > 0).
int64_t DivRoundHalfEven(int64_t a, int64_t b) {
  // Division truncates toward zero, so the remainder decides the rounding. For a=25, b=10: q=2,
  // r=5, twice=10 equals b and q is even, so 2 stays. For a=-35: q=-3 is odd, so the result is -4.
  int64_t q = a / b, r = a % b;
  int64_t twice = 2 * (r < 0 ? -r : r);
  if (twice > b || (twice == b && (q % 2 != 0))) q += (a < 0) ? -1 : 1;
  return q;
}

// For scale -2 and v=1234 (12.34): shift 2 gives 123400. For scale -6 and v=1234567: shift -2
// gives 1234567/100, which is 12345 remainder 67 and rounds to 12346. The bound check runs before
// the multiply.
int64_t ScaleToCurrency(int64_t v, int scale) {
  int shift = kCurrencyScale + scale;  // scale is zero or negative
  if (shift >= 0) {
    int64_t f = Pow10(shift);
    if (v > std::numeric_limits<int64_t>::max() / f || v < std::numeric_limits<int64_t>::min() / f)
      throw EFirebird("Value out of the currency range");
    return v * f;
  }
  return DivRoundHalfEven(v, Pow10(-shift));
}

// Negating through unsigned keeps the most negative value representable. For v=-5 and scale -2:
// the digits "5" are padded to "005", the point goes in at 1 to give "0.05", and the result is
// "-0.05".
std::string ScaledText(int64_t v, int scale) {
  if (scale >= 0) return std::to_string(v * Pow10(scale));
  bool neg = v < 0;
  uint64_t u = neg ? (0 - static_cast<uint64_t>(v)) : static_cast<uint64_t>(v);
  std::string digits = std::to_string(u);
  size_t places = static_cast<size_t>(-scale);
  if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
  digits.insert(digits.size() - places, ".");
  return (neg ? "-" : "") + digits;
}

// A decimal text ("-12.3456", "1,5") as currency; throws when it is not a number.
int64_t TextToCurrency(const std::string& s) {
  // Accepts an optional sign and one '.' or ','; a second point is an invalid character and
  // throws. Digits past the fourth decimal only decide the rounding of the magnitude, which is
  // negated afterwards, so rounding is symmetric.
  std::string t = Trim(s);
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  int64_t whole = 0, frac = 0;
  int fracDigits = 0, digits = 0;
  bool point = false, roundUp = false, exactHalf = true, seenRoundDigit = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if ((c == '.' || c == ',') && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (!point) {
        // Keeps whole * 10000 + frac within int64 once the next digit is added.
        if (whole > (std::numeric_limits<int64_t>::max() / 10000 - 9) / 10) throw EFirebird("Value out of range");
        whole = whole * 10 + (c - '0');
      } else if (fracDigits < kCurrencyScale) {
        frac = frac * 10 + (c - '0');
        ++fracDigits;
      } else if (!seenRoundDigit) {
        seenRoundDigit = true;
        // The fifth decimal decides whether to round up; exactHalf stays true only while every
        // later digit is zero.
        roundUp = c >= '5';
        exactHalf = c == '5';
      } else if (c != '0') {
        exactHalf = false;
      }
    } else {
      throw EFirebird("'" + s + "' is not a valid number");
    }
  }
  // An empty text, a lone sign or a lone point has no digits.
  if (digits == 0) throw EFirebird("'" + s + "' is not a valid number");
  while (fracDigits < kCurrencyScale) frac *= 10, ++fracDigits;
  int64_t v = whole * 10000 + frac;
  // An exact half rounds to the even value: "1.23455" gives 12345, which is odd, so 12346;
  // "1.23445" gives 12344 and stays; "1.234451" is not an exact half, so 12345.
  if (roundUp && !(exactHalf && v % 2 == 0)) ++v;
  return neg ? -v : v;
}

std::string Two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// std::tm counts years from 1900 and months from 0.
TFbDateTime FromTm(const std::tm& tm) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Day/month/year, each day and month padded to two digits.
std::string DateText(const TFbDateTime& d) { return Two(d.Day) + "/" + Two(d.Month) + "/" + std::to_string(d.Year); }
std::string TimeText(const TFbDateTime& d) { return Two(d.Hour) + ":" + Two(d.Minute) + ":" + Two(d.Second); }

// Parses ":NAME" placeholders outside quotes and comments into "?" and their names in order.
std::string ParseParams(const std::string& sql, std::vector<std::string>& names) {
  // Text in single or double quotes and "--" comments is copied as is; an unclosed one runs to the
  // end. Names are upper-cased, and a name used twice is listed twice so both "?" get its value.
  // For "where ID = :id and X = ':y'" the result is "where ID = ? and X = ':y'" with names {"ID"}.
  std::string out;
  names.clear();
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      size_t end = sql.find(c, i + 1);
      if (end == std::string::npos) end = sql.size() - 1;
      out.append(sql, i, end - i + 1);
      i = end;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      size_t end = sql.find('\n', i);
      if (end == std::string::npos) end = sql.size() - 1;
      out.append(sql, i, end - i + 1);
      i = end;
    } else if (c == ':' && i + 1 < sql.size() &&
               (std::isalpha(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) {
      size_t j = i + 1;
      while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_' || sql[j] == '$'))
        ++j;
      names.push_back(UpperCase(sql.substr(i + 1, j - i - 1)));
      out += '?';
      i = j - 1;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// ---- TFbField ---------------------------------------------------------------------------------

const char* TFbField::Data() const { return FQuery.FRow.data() + FColumn.DataOffset; }

// With no current row, whether before Open or after Eof, every field reads as null, so each As*
// method returns its empty value. A negative indicator means null.
bool TFbField::IsNull() const {
  if (FQuery.FEof || FQuery.FRow.empty()) return true;
  short ind;
  std::memcpy(&ind, FQuery.FRow.data() + FColumn.NullOffset, sizeof ind);
  return ind < 0 || FColumn.Type == SQL_NULL;
}

namespace {
// Copies the bytes instead of casting the char buffer to T*, so no alignment or aliasing rule is
// involved.
template <typename T>
T Load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace

std::string TFbField::AsString() const {
  if (IsNull()) return {};
  const char* d = Data();
  switch (FColumn.Type) {
    case SQL_TEXT: {
      std::string s(d, static_cast<size_t>(FColumn.Length));
      // A UTF-8 CHAR(n) arrives padded to 4n bytes: keep its n characters.
      if ((FColumn.SubType & 0xFF) == kUtf8CharsetId) s = CutToWidth(s, static_cast<size_t>(FColumn.Length) / 4);
      return s;
    }
    case SQL_VARYING:
      // The first two bytes hold the actual length; the text follows.
      return std::string(d + 2, static_cast<size_t>(Load<short>(d)));
    case SQL_SHORT:
      return ScaledText(Load<short>(d), FColumn.Scale);
    case SQL_LONG:
      return ScaledText(Load<ISC_LONG>(d), FColumn.Scale);
    case SQL_INT64:
      return ScaledText(Load<ISC_INT64>(d), FColumn.Scale);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      // to_chars keeps the full stop whatever the process locale is.
      char b[64];
      auto res = std::to_chars(b, b + sizeof b, AsFloat(), std::chars_format::general, 15);
      return std::string(b, res.ptr);
    }
    case SQL_BOOLEAN:
      return *d ? "True" : "False";
    case SQL_TYPE_DATE:
      return DateText(AsDateTime());
    case SQL_TYPE_TIME:
      return TimeText(AsDateTime());
    case SQL_TIMESTAMP: {
      auto t = AsDateTime();
      // A timestamp at exactly midnight prints as its date alone.
      bool midnight = t.Hour == 0 && t.Minute == 0 && t.Second == 0;
      return midnight ? DateText(t) : DateText(t) + " " + TimeText(t);
    }
    case SQL_BLOB:
      // The blob is read with the query's transaction, so this works only while the query is open.
      return FQuery.ReadBlob(Load<ISC_QUAD>(d));
    default:
      throw EFirebird("Field " + FColumn.Name + " has a type that cannot be read as text");
  }
}

// Scaled integers truncate toward zero: NUMERIC 1299 at scale -2 (12.99) gives 12. Floats round to
// the nearest integer, and text is parsed after trimming.
int32_t TFbField::AsInteger() const {
  if (IsNull()) return 0;
  const char* d = Data();
  int64_t v;
  switch (FColumn.Type) {
    case SQL_SHORT:
      v = Load<short>(d);
      break;
    case SQL_LONG:
      v = Load<ISC_LONG>(d);
      break;
    case SQL_INT64:
      v = Load<ISC_INT64>(d);
      break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      v = std::llround(AsFloat());
      break;
    case SQL_BOOLEAN:
      v = *d ? 1 : 0;
      break;
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB: {
      auto p = ParseInt(Trim(AsString()));
      if (!p) throw EFirebird("'" + AsString() + "' is not a valid integer value");
      return *p;
    }
    default:
      throw EFirebird("Field " + FColumn.Name + " cannot be read as an integer");
  }
  if (FColumn.Scale < 0) v /= Pow10(-FColumn.Scale);
  // Only the low 32 bits are kept: 4294967297 becomes 1.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

int64_t TFbField::AsCurrency() const {
  if (IsNull()) return 0;
  const char* d = Data();
  switch (FColumn.Type) {
    case SQL_SHORT:
      return ScaleToCurrency(Load<short>(d), FColumn.Scale);
    case SQL_LONG:
      return ScaleToCurrency(Load<ISC_LONG>(d), FColumn.Scale);
    case SQL_INT64:
      return ScaleToCurrency(Load<ISC_INT64>(d), FColumn.Scale);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      // nearbyint uses the current rounding mode. The bound sits just below the int64 maximum of
      // about 9.22e18, and a NaN fails the check because its comparison is false.
      double x = std::nearbyint(AsFloat() * 10000.0);
      if (!(std::fabs(x) < 9.2e18)) throw EFirebird("Value out of the currency range");
      return static_cast<int64_t>(x);
    }
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB:
      return TextToCurrency(AsString());
    default:
      throw EFirebird("Field " + FColumn.Name + " cannot be read as an amount");
  }
}

// Scaled integers are divided by 10^-scale: 1299 at scale -2 gives 12.99. Text goes through
// TextToCurrency, so it is rounded to four decimals and a comma is accepted; a blob falls to the
// error.
double TFbField::AsFloat() const {
  if (IsNull()) return 0;
  const char* d = Data();
  switch (FColumn.Type) {
    case SQL_SHORT:
      return static_cast<double>(Load<short>(d)) / static_cast<double>(Pow10(-FColumn.Scale));
    case SQL_LONG:
      return static_cast<double>(Load<ISC_LONG>(d)) / static_cast<double>(Pow10(-FColumn.Scale));
    case SQL_INT64:
      return static_cast<double>(Load<ISC_INT64>(d)) / static_cast<double>(Pow10(-FColumn.Scale));
    case SQL_FLOAT:
      return Load<float>(d);
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return Load<double>(d);
    case SQL_TEXT:
    case SQL_VARYING:
      return static_cast<double>(TextToCurrency(AsString())) / 10000.0;
    default:
      throw EFirebird("Field " + FColumn.Name + " cannot be read as a number");
  }
}

TFbDateTime TFbField::AsDateTime() const {
  if (IsNull()) return {};
  const char* d = Data();
  std::tm tm{};
  switch (FColumn.Type) {
    case SQL_TYPE_DATE: {
      ISC_DATE v = Load<ISC_DATE>(d);
      isc_decode_sql_date(&v, &tm);
      return FromTm(tm);
    }
    case SQL_TYPE_TIME: {
      ISC_TIME v = Load<ISC_TIME>(d);
      isc_decode_sql_time(&v, &tm);
      auto r = FromTm(tm);
      // A TIME carries no date, so its date parts read as zero; fractions of a second are dropped
      // for every type.
      r.Year = r.Month = r.Day = 0;
      return r;
    }
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP v = Load<ISC_TIMESTAMP>(d);
      isc_decode_timestamp(&v, &tm);
      return FromTm(tm);
    }
    default:
      throw EFirebird("Field " + FColumn.Name + " cannot be read as a date");
  }
}

// ---- TFbQuery ---------------------------------------------------------------------------------

TFbQuery::~TFbQuery() { Close(); }

// Closes any open result and forgets parameter values, so SetParam must follow SetSQL.
void TFbQuery::SetSQL(const std::string& text) {
  Close();
  FSql = text;
  FServerSql = ParseParams(text, FParamNames);
  FParamValues.clear();
}

// Upper-cased to match the names ParseParams collects; a later value replaces an earlier one.
void TFbQuery::SetParam(const std::string& name, int32_t value) { FParamValues[UpperCase(name)] = value; }

// Drops the statement without committing and resets the query to its closed state, with Eof true
// and Active false.
void TFbQuery::Release() {
  if (FStmt) {
    ISC_STATUS_ARRAY status{};
    isc_dsql_free_statement(status, &FStmt, DSQL_drop);
    FStmt = 0;
  }
  FTrans.reset();  // rolls back what was not committed
  FConn.Detach(this);
  FColumns.clear();
  FIndex.clear();
  FOutSqlda.reset();
  FRow.clear();
  FFetchBuf.clear();
  FAhead.clear();
  FEof = true;
  FFetchedAll = false;
  FPassed = 0;
}

// Commits only while the connection is still up, freeing the statement first; a failed commit is
// left to the rollback in Release. The destructor, SetSQL, Open and ExecSQL all go through here.
void TFbQuery::Close() {
  if (FTrans && FConn.Connected()) {
    if (FStmt) {
      ISC_STATUS_ARRAY status{};
      isc_dsql_free_statement(status, &FStmt, DSQL_drop);
      FStmt = 0;
    }
    try {
      FTrans->Commit();
    } catch (const EFirebird&) {
      // A read that cannot commit has nothing to keep: the rollback below ends it.
    }
  }
  Release();
}

// The order matters: connect, attach, start the transaction, allocate, then prepare with a
// one-slot descriptor. If the statement has more columns, it is described again into a descriptor
// of the right size.
void TFbQuery::Prepare() {
  FConn.Open();
  FConn.Attach(this);
  FTrans = std::make_unique<TFbTransaction>(FConn);
  ISC_STATUS_ARRAY status{};
  isc_dsql_allocate_statement(status, FConn.Handle(), &FStmt);
  CheckStatus(status);
  FOutSqlda = NewSqlda(1);
  // A length of 0 marks the text as null-terminated; 3 is the SQL dialect.
  isc_dsql_prepare(status, FTrans->Handle(), &FStmt, 0, FServerSql.c_str(), 3, Sqlda(FOutSqlda));
  CheckStatus(status);
  int n = Sqlda(FOutSqlda)->sqld;
  if (n > Sqlda(FOutSqlda)->sqln) {
    FOutSqlda = NewSqlda(n);
    isc_dsql_describe(status, &FStmt, 1, Sqlda(FOutSqlda));
    CheckStatus(status);
  }
  // Lay every column out in one row buffer, each value aligned, each with its null flag.
  size_t off = 0;
  auto align = [&](size_t a) { off = (off + a - 1) / a * a; };
  FColumns.clear();
  FIndex.clear();
  for (int i = 0; i < n; ++i) {
    XSQLVAR& v = Sqlda(FOutSqlda)->sqlvar[i];
    TFbColumn c;
    c.Name = std::string(v.aliasname, static_cast<size_t>(v.aliasname_length));
    c.Type = static_cast<short>(v.sqltype & ~1);
    c.Scale = v.sqlscale;
    c.SubType = v.sqlsubtype;
    c.Length = v.sqllen;
    align(8);
    c.DataOffset = off;
    // Example: an INTEGER (sqllen 4) has its data at 0, so off becomes 5; after aligning to 2, its
    // null flag sits at 6 and the next column starts at 8. A VARYING also holds its 2-byte length.
    off += static_cast<size_t>(v.sqllen) + (c.Type == SQL_VARYING ? 2 : 0) + 1;
    align(alignof(short));
    c.NullOffset = off;
    off += sizeof(short);
    // Setting the null bit makes the server always write the indicator that IsNull reads.
    v.sqltype = static_cast<ISC_SHORT>(v.sqltype | 1);
    // emplace keeps the first column when two share a name.
    FIndex.emplace(UpperCase(c.Name), FColumns.size());
    FColumns.push_back(c);
  }
  FRowSize = off;
  FFetchBuf.assign(FRowSize, 0);
  // The pointers are set only after FFetchBuf has its final size, because assign may move it; the
  // buffer must not be resized while the statement is open.
  for (int i = 0; i < n; ++i) {
    XSQLVAR& v = Sqlda(FOutSqlda)->sqlvar[i];
    v.sqldata = FFetchBuf.data() + FColumns[static_cast<size_t>(i)].DataOffset;
    v.sqlind = reinterpret_cast<ISC_SHORT*>(FFetchBuf.data() + FColumns[static_cast<size_t>(i)].NullOffset);
  }
}

// Parameters are bound by position in the order of FParamNames. Every one is sent as SQL_LONG in
// its own 8-byte slot whatever type the server describes, leaving the server to convert it. buf
// and sqlda belong to the caller and must outlive the execute.
void TFbQuery::BindParams(std::vector<char>& buf, std::unique_ptr<char[]>& sqlda) {
  int n = static_cast<int>(FParamNames.size());
  if (n == 0) return;
  sqlda = NewSqlda(n);
  ISC_STATUS_ARRAY status{};
  isc_dsql_describe_bind(status, &FStmt, 1, Sqlda(sqlda));
  CheckStatus(status);
  // This also catches "?" typed directly into the SQL, which ParseParams does not name.
  if (Sqlda(sqlda)->sqld != n) throw EFirebird("Parameter count does not match the statement");
  buf.assign(static_cast<size_t>(n) * 8, 0);
  for (int i = 0; i < n; ++i) {
    const std::string& name = FParamNames[static_cast<size_t>(i)];
    auto it = FParamValues.find(name);
    if (it == FParamValues.end()) throw EFirebird("Parameter " + name + " has no value");
    XSQLVAR& v = Sqlda(sqlda)->sqlvar[i];
    char* slot = buf.data() + static_cast<size_t>(i) * 8;
    std::memcpy(slot, &it->second, sizeof(int32_t));
    v.sqltype = SQL_LONG;
    v.sqlscale = 0;
    v.sqllen = sizeof(ISC_LONG);
    v.sqldata = slot;
    v.sqlind = nullptr;
  }
}

// pbuf and in hold the bound values until isc_dsql_execute returns.
void TFbQuery::Execute() {
  Prepare();
  std::vector<char> pbuf;
  std::unique_ptr<char[]> in;
  BindParams(pbuf, in);
  ISC_STATUS_ARRAY status{};
  isc_dsql_execute(status, FTrans->Handle(), &FStmt, 3, in ? Sqlda(in) : nullptr);
  CheckStatus(status);
}

void TFbQuery::Open() {
  Close();
  try {
    Execute();
    FEof = false;
    // A statement with no columns, such as an update, has no rows, so Eof is true at once.
    if (FColumns.empty()) {
      FEof = FFetchedAll = true;
      return;
    }
    // Fetching the first row here makes Eof and the fields valid as soon as Open returns. On any
    // failure, Release rolls back and the error is rethrown.
    FEof = !FetchInto(FRow);
  } catch (...) {
    Release();
    throw;
  }
}

void TFbQuery::ExecSQL() {
  Close();
  try {
    Execute();
    ISC_STATUS_ARRAY status{};
    // The statement is dropped before the commit; on failure, Release rolls the work back.
    isc_dsql_free_statement(status, &FStmt, DSQL_drop);
    FStmt = 0;
    FTrans->Commit();
  } catch (...) {
    Release();
    throw;
  }
  Release();
}

bool TFbQuery::FetchInto(std::vector<char>& row) {
  if (FFetchedAll) return false;
  ISC_STATUS_ARRAY status{};
  ISC_STATUS rc = isc_dsql_fetch(status, &FStmt, 1, Sqlda(FOutSqlda));
  // 100 means no more rows; FFetchedAll then stops any further fetch.
  if (rc == 100) {
    FFetchedAll = true;
    return false;
  }
  CheckStatus(status);
  // The whole buffer is copied, so the next fetch cannot overwrite this row.
  row = FFetchBuf;
  return true;
}

void TFbQuery::Next() {
  if (FEof) return;
  // FPassed counts the rows left behind; rows queued by RecordCount are served first, in order.
  ++FPassed;
  if (!FAhead.empty()) {
    FRow = std::move(FAhead.front());
    FAhead.pop_front();
  } else {
    FEof = !FetchInto(FRow);
  }
}

// Reads every remaining row into FAhead, so memory grows with the result.
int TFbQuery::RecordCount() {
  if (!Active()) return 0;
  std::vector<char> row;
  while (FetchInto(row)) FAhead.push_back(std::move(row));
  // On row 3 of 5: two rows passed, one current and two ahead, giving 5. After the last row,
  // FPassed is 5 and Eof adds nothing.
  return FPassed + (FEof ? 0 : 1) + static_cast<int>(FAhead.size());
}

TFbField TFbQuery::FieldByName(const std::string& name) const {
  // Looked up for every field of every row: by a hash of the upper-case name.
  auto it = FIndex.find(UpperCase(name));
  if (it == FIndex.end()) throw EFirebird("Field '" + name + "' not found");
  // The field refers to the query and its column, which stay valid only until the query is closed
  // or prepared again.
  return TFbField(*this, FColumns[it->second]);
}

std::string TFbQuery::ReadBlob(const GDS_QUAD_t& id) const {
  ISC_STATUS_ARRAY status{};
  isc_blob_handle blob = 0;
  ISC_QUAD bid = id;
  isc_open_blob2(status, FConn.Handle(), FTrans->Handle(), &blob, &bid, 0, nullptr);
  CheckStatus(status);
  std::string out;
  char buf[32768];
  for (;;) {
    unsigned short got = 0;
    // isc_segment means the segment did not fit in buf and more of it follows; any other non-zero
    // result ends the loop.
    ISC_STATUS rc = isc_get_segment(status, &blob, &got, sizeof buf, buf);
    if (rc != 0 && rc != isc_segment) break;
    out.append(buf, got);
  }
  // A separate status keeps the read's outcome. Afterwards only a real error throws, not the end
  // of the blob.
  ISC_STATUS_ARRAY closeStatus{};
  isc_close_blob(closeStatus, &blob);
  if (status[1] != 0 && status[1] != isc_segstr_eof && status[1] != isc_segment) CheckStatus(status);
  return out;
}

// Selects rows whose system flag is zero or null and that have no view BLR, so only user tables;
// trim drops the CHAR padding.
std::vector<std::string> UserTables(TFbConnection& c) {
  std::vector<std::string> tables;
  TFbQuery q(c);
  q.SetSQL(
      "select trim(RDB$RELATION_NAME) as NOME from RDB$RELATIONS "
      "where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null");
  for (q.Open(); !q.Eof(); q.Next()) tables.push_back(q.FieldByName("NOME").AsString());
  return tables;
}

std::string CountRowsSql(const std::string& table) {
  std::string quoted = "\"";
  // Inner quotes are doubled: a"b becomes "a""b". A quoted name is case-sensitive, so the table
  // name must be given as stored.
  for (char ch : table) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return "select count(*) as N from " + quoted + "\"";
}

}  // namespace zarvo
