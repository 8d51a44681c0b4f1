// One value of a web-service call, as the table-driven SOAP path takes arguments and returns
// results: a simple value, a record (type name and fields in order) or an array of values.
// A plain value type; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "webservice/XsDateTime.h"

namespace zarvo {

enum class TWsValueKind { Null, Text, Integer, Double, Boolean, DateTime, Bytes, Record, Array };

struct TWsField;

class TWsValue {
 public:
  TWsValue();  // Null: an absent element
  static TWsValue Text(std::string s);
  static TWsValue Integer(int64_t v);
  static TWsValue Double(double v);
  static TWsValue Boolean(bool v);
  static TWsValue DateTime(const TXSDateTime& v);
  static TWsValue Bytes(std::string bytes);
  // Fields are written in this order; an absent (Null) field is not written.
  static TWsValue Record(std::string typeName, std::vector<TWsField> fields = {});
  // itemName names the item elements when the declaration does not (arrays inside records).
  static TWsValue Array(std::vector<TWsValue> items, std::string itemName = "");

  TWsValueKind Kind() const { return FKind; }
  bool IsNull() const { return FKind == TWsValueKind::Null; }

  // Typed reads; throw std::logic_error when the value is of another kind.
  const std::string& AsText() const;  // Text or Bytes
  int64_t AsInteger() const;
  double AsDouble() const;
  bool AsBoolean() const;
  const TXSDateTime& AsDateTime() const;

  const std::string& TypeName() const { return FName; }
  const std::vector<TWsField>& Fields() const;
  // First field of that name, or nullptr.
  const TWsValue* Field(std::string_view name) const;
  void AddField(std::string name, TWsValue value);

  const std::vector<TWsValue>& Items() const;
  const std::string& ItemName() const { return FName; }

 private:
  TWsValueKind FKind = TWsValueKind::Null;
  std::string FText;
  int64_t FInteger = 0;
  double FDouble = 0;
  bool FBoolean = false;
  TXSDateTime FDateTime;
  std::string FName;  // record type name or array item name
  std::vector<TWsField> FFields;
  std::vector<TWsValue> FItems;
};

struct TWsField {
  std::string Name;
  TWsValue Value;
};

}  // namespace zarvo
