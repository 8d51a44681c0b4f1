/*
 * Builds web-service values through static factories, each starting from a Null value and setting
 * the kind plus the one field that kind uses. Typed accessors read them back and throw
 * std::logic_error when the kind does not match. Text and Bytes share FText, and records and
 * arrays share FName as the type name or the item name. Record fields stay in the order they were
 * given or added.
 */
#include "webservice/WsValue.h"

#include <stdexcept>

namespace zarvo {

namespace {

// Every accessor sends a kind mismatch here, so the message reads "Web-service value is not " plus
// the wanted kind, e.g. "Web-service value is not an integer".
[[noreturn]] void WrongKind(const char* wanted) {
  throw std::logic_error(std::string("Web-service value is not ") + wanted);
}

}  // namespace

TWsValue::TWsValue() = default;

TWsValue TWsValue::Text(std::string s) {
  TWsValue v;
  v.FKind = TWsValueKind::Text;
  v.FText = std::move(s);
  return v;
}

TWsValue TWsValue::Integer(int64_t i) {
  TWsValue v;
  v.FKind = TWsValueKind::Integer;
  v.FInteger = i;
  return v;
}

TWsValue TWsValue::Double(double d) {
  TWsValue v;
  v.FKind = TWsValueKind::Double;
  v.FDouble = d;
  return v;
}

TWsValue TWsValue::Boolean(bool b) {
  TWsValue v;
  v.FKind = TWsValueKind::Boolean;
  v.FBoolean = b;
  return v;
}

TWsValue TWsValue::DateTime(const TXSDateTime& d) {
  TWsValue v;
  v.FKind = TWsValueKind::DateTime;
  v.FDateTime = d;
  return v;
}

// Bytes reuse FText, so AsText reads them too, while Kind still tells the two apart.
TWsValue TWsValue::Bytes(std::string bytes) {
  TWsValue v;
  v.FKind = TWsValueKind::Bytes;
  v.FText = std::move(bytes);
  return v;
}

TWsValue TWsValue::Record(std::string typeName, std::vector<TWsField> fields) {
  TWsValue v;
  v.FKind = TWsValueKind::Record;
  v.FName = std::move(typeName);
  v.FFields = std::move(fields);
  return v;
}

TWsValue TWsValue::Array(std::vector<TWsValue> items, std::string itemName) {
  TWsValue v;
  v.FKind = TWsValueKind::Array;
  v.FName = std::move(itemName);
  v.FItems = std::move(items);
  return v;
}

const std::string& TWsValue::AsText() const {
  if (FKind != TWsValueKind::Text && FKind != TWsValueKind::Bytes) WrongKind("a text");
  return FText;
}

int64_t TWsValue::AsInteger() const {
  if (FKind != TWsValueKind::Integer) WrongKind("an integer");
  return FInteger;
}

double TWsValue::AsDouble() const {
  // An Integer also reads as a double, e.g. Integer(3) gives 3.0, but AsInteger refuses a Double.
  if (FKind == TWsValueKind::Integer) return static_cast<double>(FInteger);
  if (FKind != TWsValueKind::Double) WrongKind("a number");
  return FDouble;
}

bool TWsValue::AsBoolean() const {
  if (FKind != TWsValueKind::Boolean) WrongKind("a Boolean");
  return FBoolean;
}

const TXSDateTime& TWsValue::AsDateTime() const {
  if (FKind != TWsValueKind::DateTime) WrongKind("a date-time");
  return FDateTime;
}

const std::vector<TWsField>& TWsValue::Fields() const {
  if (FKind != TWsValueKind::Record) WrongKind("a record");
  return FFields;
}

// Goes through Fields(), so a non-record throws instead of returning nullptr; with duplicate names
// the first match wins.
const TWsValue* TWsValue::Field(std::string_view name) const {
  for (const auto& f : Fields())
    if (f.Name == name) return &f.Value;
  return nullptr;
}

void TWsValue::AddField(std::string name, TWsValue value) {
  if (FKind != TWsValueKind::Record) WrongKind("a record");
  // No check for an existing name: a duplicate is appended, and Field still returns the earlier
  // one.
  FFields.push_back({std::move(name), std::move(value)});
}

const std::vector<TWsValue>& TWsValue::Items() const {
  if (FKind != TWsValueKind::Array) WrongKind("an array");
  return FItems;
}

}  // namespace zarvo
