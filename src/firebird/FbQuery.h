// A SQL query on a TFbConnection, used the way the engine's query component is: close, set
// the text, open, walk the rows forward, read fields by name. Named parameters (":NAME") are
// bound as 32-bit integers. A query runs in its own read-committed transaction, committed
// when the query closes; ExecSQL commits at once. Opening on a closed connection connects.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "firebird/FbConnection.h"
#include "firebird/FbHandles.h"

namespace zarvo {

struct TFbDateTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  bool operator==(const TFbDateTime&) const = default;
};

// One column as described by the server, with where its value sits in a row buffer.
struct TFbColumn {
  std::string Name;
  short Type = 0;  // SQL_* without the null flag
  short Scale = 0;
  short SubType = 0;
  short Length = 0;
  size_t DataOffset = 0;
  size_t NullOffset = 0;
};

class TFbQuery;

// A field of the current row. Conversions follow the query component's rules: a null reads as
// 0 or empty; currency is a fixed-point amount with four decimals held as value x 10,000.
class TFbField {
 public:
  TFbField(const TFbQuery& q, const TFbColumn& c) : FQuery(q), FColumn(c) {}
  bool IsNull() const;
  std::string AsString() const;
  int32_t AsInteger() const;   // the low 32 bits of a 64-bit value
  int64_t AsCurrency() const;  // scaled by 10,000; halves round to even
  double AsFloat() const;
  TFbDateTime AsDateTime() const;
  const std::string& Name() const { return FColumn.Name; }

 private:
  const char* Data() const;
  const TFbQuery& FQuery;
  const TFbColumn& FColumn;
};

class TFbQuery {
 public:
  explicit TFbQuery(TFbConnection& conn) : FConn(conn) {}
  ~TFbQuery();
  TFbQuery(const TFbQuery&) = delete;
  TFbQuery& operator=(const TFbQuery&) = delete;

  void SetSQL(const std::string& text);
  const std::string& SQL() const { return FSql; }
  // The text as sent to the server (":NAME" turned into "?").
  const std::string& ServerSQL() const { return FServerSql; }
  void SetParam(const std::string& name, int32_t value);

  void Open();
  void ExecSQL();
  void Close();
  bool Active() const { return FStmt != 0; }

  bool Eof() const { return FEof; }
  void Next();
  // The number of rows of the result, counted by walking it; the position stays where it was.
  int RecordCount();

  size_t FieldCount() const { return FColumns.size(); }
  TFbField Field(size_t i) const { return TFbField(*this, FColumns.at(i)); }
  // Throws EFirebird when the result has no such column (names compared ignoring case).
  TFbField FieldByName(const std::string& name) const;

 private:
  friend class TFbField;
  void Prepare();
  // Prepares, binds the parameters and executes in the query's own transaction.
  void Execute();
  void BindParams(std::vector<char>& buf, std::unique_ptr<char[]>& sqlda);
  bool FetchInto(std::vector<char>& row);
  std::string ReadBlob(const GDS_QUAD_t& id) const;
  void Release();

  TFbConnection& FConn;
  std::string FSql, FServerSql;
  std::vector<std::string> FParamNames;
  std::map<std::string, int32_t> FParamValues;

  std::unique_ptr<TFbTransaction> FTrans;
  TFbHandle FStmt = 0;
  std::unique_ptr<char[]> FOutSqlda;
  std::vector<TFbColumn> FColumns;
  std::unordered_map<std::string, size_t> FIndex;  // upper-case name -> first column of that name
  size_t FRowSize = 0;
  std::vector<char> FFetchBuf;  // where the server writes each fetched row
  std::vector<char> FRow;
  std::deque<std::vector<char>> FAhead;
  bool FEof = true;
  bool FFetchedAll = false;
  int FPassed = 0;
};

// The names of the database's own tables (no system tables, no views).
std::vector<std::string> UserTables(TFbConnection& c);
// The query that counts a table's rows, its name quoted as an identifier.
std::string CountRowsSql(const std::string& table);

}  // namespace zarvo
