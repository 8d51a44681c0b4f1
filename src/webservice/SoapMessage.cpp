/*
 * Builds the SOAP request envelope for one operation of a contract and reads the service's answer
 * back into a TWsValue. BuildSoapRequest checks each argument against its TWsParam through
 * WriteParam. WriteParam writes simple values itself and hands records and arrays to WriteField
 * for their nested fields; all text passes through XmlEscape. ReadSoapAnswer parses the answer
 * with pugixml and raises a fault first, then a bad HTTP status. After that, ReadResult converts
 * the result element by the declared result type, and ReadRecord turns nested records into fields
 * as found. Elements are matched by local name only, so one reader serves SOAP 1.1 and 1.2.
 */
#include "webservice/SoapMessage.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <pugixml.hpp>

#include "common/Base64.h"
#include "common/Text.h"
#include "webservice/Utf8.h"
#include "webservice/WebServiceErrors.h"

namespace zarvo {

namespace {

// The envelope namespaces of SOAP 1.1 and 1.2; BuildSoapRequest picks one by the contract's
// version, while the reader ignores namespaces altogether.
constexpr const char* kSoap11Ns = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kSoap12Ns = "http://www.w3.org/2003/05/soap-envelope";
// Records in an answer are read field by field; deeper nesting than this is refused, so that a
// hostile answer cannot exhaust the stack.
constexpr int kMaxAnswerDepth = 32;

// Encodes one code point as one to four UTF-8 bytes with no range check; callers pass only what
// NextCodePoint returned or U+FFFD. Example: U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// NaN and the infinities take the xs:double names, since to_chars would write them as nan and inf.
std::string XsDouble(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  // The shortest text that reads back as the same double, with a full stop whatever the
  // process locale says.
  char buf[40];
  // 40 bytes hold any shortest form, e.g. 0.1 gives "0.1" and 1e21 gives "1e+21"; res.ptr marks
  // the end, as to_chars writes no terminator.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Writes content unchanged, so callers pass text already escaped or markup they built themselves.
void Element(std::string& out, const std::string& name, const std::string& content) {
  out += '<';
  out += name;
  out += '>';
  out += content;
  out += "</";
  out += name;
  out += '>';
}

// Every refused argument becomes an EWebServiceCall naming the operation and the wire parameter,
// e.g. "Operation X, parameter Local: a value is required".
[[noreturn]] void Refuse(const TWsOperation& op, const std::string& param, const std::string& why) {
  throw EWebServiceCall("Operation " + op.Name + ", parameter " + param + ": " + why);
}

// ToXml's invalid_argument becomes a refusal of the parameter, so a bad date stops the call before
// anything is sent; Refuse never returns, so no value is needed after it.
std::string DateTimeText(const TWsOperation& op, const std::string& name, const TXSDateTime& d) {
  try {
    return d.ToXml();
  } catch (const std::invalid_argument& e) {
    Refuse(op, name, e.what());
  }
}

void WriteRecordFields(std::string& out, const TWsOperation& op, const TWsValue& record);

// A field of a record, written by the kind of its value.
void WriteField(std::string& out, const TWsOperation& op, const std::string& name, const TWsValue& v) {
  // A Null field is left out entirely rather than written as nil, which is how unspecified record
  // fields disappear from the request.
  switch (v.Kind()) {
    case TWsValueKind::Null:
      return;
    case TWsValueKind::Text:
      Element(out, name, XmlEscape(v.AsText()));
      return;
    case TWsValueKind::Integer:
      Element(out, name, std::to_string(v.AsInteger()));
      return;
    case TWsValueKind::Double:
      Element(out, name, XsDouble(v.AsDouble()));
      return;
    case TWsValueKind::Boolean:
      Element(out, name, v.AsBoolean() ? "true" : "false");
      return;
    case TWsValueKind::DateTime:
      Element(out, name, DateTimeText(op, name, v.AsDateTime()));
      return;
    case TWsValueKind::Bytes:
      // The byte value's content, taken through AsText, is sent base64-encoded.
      Element(out, name, Base64Encode(v.AsText()));
      return;
    case TWsValueKind::Record: {
      std::string inner;
      WriteRecordFields(inner, op, v);
      Element(out, name, inner);
      return;
    }
    case TWsValueKind::Array: {
      // Inside a record no TWsParam describes the array, so its item element name must come from
      // the value itself (ToWsValue sets it from Describe).
      if (v.ItemName().empty()) Refuse(op, name, "an array inside a record needs its item element name");
      std::string inner;
      // A null item stays as an xsi:nil element so item positions survive; the xsi prefix is
      // declared on the envelope.
      for (const auto& item : v.Items()) {
        if (item.IsNull())
          inner += "<" + v.ItemName() + " xsi:nil=\"true\"/>";
        else if (item.Kind() == TWsValueKind::Record)
          WriteField(inner, op, v.ItemName(), item);
        else
          Refuse(op, name, "array items must be records");
      }
      Element(out, name, inner);
      return;
    }
  }
}

// Fields are written in the order they were added, which for ToWsValue is Describe's contract
// order.
void WriteRecordFields(std::string& out, const TWsOperation& op, const TWsValue& record) {
  for (const auto& f : record.Fields()) WriteField(out, op, f.Name, f.Value);
}

// An untyped record (empty TypeName) passes; a typed one must match exactly, e.g. an AzureFilial
// given where MaloteBusiness is declared is refused.
void CheckRecordType(const TWsOperation& op, const std::string& param, const TWsValue& v, const std::string& type) {
  if (v.Kind() != TWsValueKind::Record) Refuse(op, param, "a record " + type + " is expected");
  if (!v.TypeName().empty() && v.TypeName() != type)
    Refuse(op, param, "a record " + type + " is expected, not " + v.TypeName());
}

void WriteParam(std::string& out, const TWsOperation& op, const TWsParam& p, const TWsValue& v) {
  const std::string& name = p.WireName;
  // Checks the declared range before writing: a short parameter given 40000 is refused with "value
  // out of the range of short", since 40000 > 32767.
  auto integer = [&](int64_t lo, int64_t hi, const char* type) {
    if (v.Kind() != TWsValueKind::Integer) Refuse(op, name, std::string("an integer (") + type + ") is expected");
    if (v.AsInteger() < lo || v.AsInteger() > hi) Refuse(op, name, std::string("value out of the range of ") + type);
    Element(out, name, std::to_string(v.AsInteger()));
  };
  // A Null argument leaves the element out; Refuse never returns, so the numeric cases cannot fall
  // through into default.
  if (v.IsNull()) {
    // Strings, dates, bytes and objects may be absent; numbers and Booleans may not.
    switch (p.Type.Kind) {
      case TWsKind::Short:
      case TWsKind::Int:
      case TWsKind::Double:
      case TWsKind::Boolean:
        Refuse(op, name, "a value is required");
      default:
        return;
    }
  }
  switch (p.Type.Kind) {
    case TWsKind::None:
      return;
    case TWsKind::String:
      if (v.Kind() != TWsValueKind::Text) Refuse(op, name, "a text is expected");
      Element(out, name, XmlEscape(v.AsText()));
      return;
    case TWsKind::Short:
      integer(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), "short");
      return;
    case TWsKind::Int:
      integer(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), "int");
      return;
    case TWsKind::Double:
      // An Integer argument is accepted for a double parameter and written through AsDouble.
      if (v.Kind() != TWsValueKind::Double && v.Kind() != TWsValueKind::Integer)
        Refuse(op, name, "a number is expected");
      Element(out, name, XsDouble(v.AsDouble()));
      return;
    case TWsKind::Boolean:
      if (v.Kind() != TWsValueKind::Boolean) Refuse(op, name, "a Boolean is expected");
      Element(out, name, v.AsBoolean() ? "true" : "false");
      return;
    case TWsKind::DateTime:
      if (v.Kind() != TWsValueKind::DateTime) Refuse(op, name, "a date-time is expected");
      Element(out, name, DateTimeText(op, name, v.AsDateTime()));
      return;
    case TWsKind::Base64Binary:
      // Text is accepted as well and encoded like bytes.
      if (v.Kind() != TWsValueKind::Bytes && v.Kind() != TWsValueKind::Text) Refuse(op, name, "bytes are expected");
      Element(out, name, Base64Encode(v.AsText()));
      return;
    case TWsKind::Record:
      // The declared type is checked first, so a wrong record is refused before any field is
      // written; the element takes the parameter's wire name.
      CheckRecordType(op, name, v, p.Type.Name);
      WriteField(out, op, name, v);
      return;
    case TWsKind::Array: {
      if (v.Kind() != TWsValueKind::Array) Refuse(op, name, "an array is expected");
      std::string inner;
      for (const auto& item : v.Items()) {
        if (item.IsNull()) {
          // Items go under the contract's item element name, each checked against the declared
          // item type.
          inner += "<" + p.Type.ItemName + " xsi:nil=\"true\"/>";
        } else {
          CheckRecordType(op, name, item, p.Type.ItemType);
          WriteField(inner, op, p.Type.ItemName, item);
        }
      }
      Element(out, name, inner);
      return;
    }
  }
}

// --- reading ---

std::string_view LocalName(const char* qname) {
  std::string_view n(qname);
  auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Returns the first element child with that local name in any namespace, or an empty node; pugixml
// lets calls on an empty node return empty results, so lookups can be chained.
pugi::xml_node Child(pugi::xml_node parent, std::string_view local) {
  for (auto c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && LocalName(c.name()) == local) return c;
  return {};
}

// Only the attribute's local name is checked, whatever its prefix; "true" and "1" are the two
// schema forms of true.
bool IsNil(pugi::xml_node n) {
  for (auto a = n.first_attribute(); a; a = a.next_attribute())
    if (LocalName(a.name()) == "nil")
      return std::string_view(a.value()) == "true" || std::string_view(a.value()) == "1";
  return false;
}

bool HasElementChildren(pugi::xml_node n) {
  for (auto c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return true;
  return false;
}

// Joins only the direct text and CDATA children, leaving out text inside child elements; an empty
// node gives an empty string.
std::string TextOf(pugi::xml_node n) {
  std::string s;
  for (auto c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
  return s;
}

[[noreturn]] void BadAnswer(const std::string& what) { throw EWebServiceAnswer("Web service answer " + what); }

// Quotes a bad value for an error message, cut to width 40 so that a long answer cannot flood the
// message.
std::string Shown(const std::string& text) { return "'" + CutToWidth(text, 40) + "'"; }

// A record of the answer, field by field as found: an element with child elements becomes a
// record, any other a text.
TWsValue ReadRecord(pugi::xml_node n, const std::string& typeName, int depth) {
  // depth is 0 at the result element and 1 at array items, and it rises by one per nested record.
  if (depth > kMaxAnswerDepth) BadAnswer("is nested too deeply");
  if (IsNil(n)) return {};
  TWsValue r = TWsValue::Record(typeName);
  for (auto c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string name(LocalName(c.name()));
    // An element is a record only when it has element children, and the nested record takes its
    // element name as type name. An empty element becomes empty text and a nil one Null, because
    // no field types are known here.
    if (HasElementChildren(c))
      r.AddField(name, ReadRecord(c, name, depth + 1));
    else
      r.AddField(name, IsNil(c) ? TWsValue() : TWsValue::Text(TextOf(c)));
  }
  return r;
}

TWsValue ReadResult(const TWsOperation& op, pugi::xml_node n) {
  const std::string element = op.ResultElement();
  const TWsType& t = op.Result;
  // A nil result is taken as Null only for types that may be absent; a nil int result, for
  // example, is an error.
  if (IsNil(n)) {
    if (t.OptionalResult()) return {};
    BadAnswer(element + " is nil");
  }
  // Text is gathered only for simple types; records and arrays are read from their children.
  const std::string text = t.Kind == TWsKind::Record || t.Kind == TWsKind::Array ? std::string() : TextOf(n);
  const std::string trimmed = Trim(text);
  switch (t.Kind) {
    case TWsKind::None:
      return {};
    case TWsKind::String:
      // A string result keeps its surrounding white space; every other simple type is trimmed
      // first.
      return TWsValue::Text(text);
    case TWsKind::DateTime:
      return TWsValue::Text(trimmed);  // no operation returns one
    case TWsKind::Short:
    case TWsKind::Int: {
      auto i = ParseInt(trimmed);
      // The short range is checked here; 40000 parses but is refused for a short result.
      if (!i || (t.Kind == TWsKind::Short && (*i < -32768 || *i > 32767)))
        BadAnswer(element + " is not a valid " + (t.Kind == TWsKind::Short ? "short" : "int") + ": " + Shown(trimmed));
      return TWsValue::Integer(*i);
    }
    case TWsKind::Double: {
      if (trimmed == "INF") return TWsValue::Double(HUGE_VAL);
      if (trimmed == "-INF") return TWsValue::Double(-HUGE_VAL);
      if (trimmed == "NaN") return TWsValue::Double(std::nan(""));
      // from_chars reads the XML form whatever the process locale is.
      double d = 0;
      std::string_view sv = trimmed;
      // from_chars takes no leading '+', which xs:double allows, so it is dropped first.
      if (!sv.empty() && sv.front() == '+') sv.remove_prefix(1);
      auto res = std::from_chars(sv.data(), sv.data() + sv.size(), d);
      // The whole text must be consumed: "1.5x" stops at the x and is refused, and an empty text
      // is refused as well.
      if (trimmed.empty() || res.ec != std::errc() || res.ptr != sv.data() + sv.size())
        BadAnswer(element + " is not a valid double: " + Shown(trimmed));
      return TWsValue::Double(d);
    }
    case TWsKind::Boolean:
      // The xs:boolean forms; BadAnswer never returns, so nothing falls into the next case.
      if (trimmed == "true" || trimmed == "1") return TWsValue::Boolean(true);
      if (trimmed == "false" || trimmed == "0") return TWsValue::Boolean(false);
      BadAnswer(element + " is not a valid boolean: " + Shown(trimmed));
    case TWsKind::Base64Binary:
      try {
        // The untrimmed text is decoded; Base64Decode signals bad input by invalid_argument.
        return TWsValue::Bytes(Base64Decode(text));
      } catch (const std::invalid_argument&) {
        BadAnswer(element + " is not valid base64");
      }
    case TWsKind::Record:
      return ReadRecord(n, t.Name, 0);
    case TWsKind::Array: {
      std::vector<TWsValue> items;
      // Only children named by the contract's item element name become items; other elements and
      // text are skipped.
      for (auto c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && LocalName(c.name()) == t.ItemName)
          items.push_back(ReadRecord(c, t.ItemType, 1));
      return TWsValue::Array(std::move(items), t.ItemName);
    }
  }
  return {};
}

}  // namespace

// Escapes by code point rather than by byte, so a multi-byte character is copied whole while bad
// bytes become U+FFFD.
std::string XmlEscape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    // Invalid UTF-8 is replaced by U+FFFD: the request must stay well-formed XML.
    char32_t c = NextCodePoint(utf8, i);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // The quote is escaped because this text also goes inside a double-quoted attribute, the
      // namespace in BuildSoapRequest.
      case '"':
        out += "&quot;";
        break;
      case '\r':
        out += "&#13;";
        break;  // a literal CR would be dropped by the reader's line-end handling
      default:
        if (c < 32 && c != '\t' && c != '\n') {
          // XML 1.0 allows these control characters not even as references: the service
          // would refuse the whole envelope.
          AppendUtf8(out, 0xFFFD);
        } else {
          AppendUtf8(out, c);
        }
    }
  }
  return out;
}

std::string BuildSoapRequest(const TWsContract& contract, const TWsOperation& op, const std::vector<TWsValue>& args,
                             const std::string& ns) {
  // The contract's refusal comes first, then the argument count, then each argument. The body is
  // built before the envelope, so every refusal throws before any request text exists.
  if (std::string why = contract.WhyNotCallable(op); !why.empty()) throw EWebServiceCall(why);
  if (args.size() != op.Params.size())
    throw EWebServiceCall("Operation " + op.Name + " takes " + std::to_string(op.Params.size()) + " arguments, " +
                          std::to_string(args.size()) + " given");
  std::string body;
  for (size_t k = 0; k < args.size(); ++k) WriteParam(body, op, op.Params[k], args[k]);

  // The SOAP version chooses only the envelope namespace; the body layout is the same for both.
  const char* envNs = contract.Soap == TSoapVersion::Soap11 ? kSoap11Ns : kSoap12Ns;
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  xml += "<soap:Envelope xmlns:soap=\"";
  xml += envNs;
  xml += "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">";
  // The operation element declares ns as its default namespace, so its unprefixed parameter
  // elements belong to it; ns is escaped because it sits in an attribute.
  xml += "<soap:Body><" + op.Name + " xmlns=\"" + XmlEscape(ns) + "\">";
  xml += body;
  xml += "</" + op.Name + "></soap:Body></soap:Envelope>";
  return xml;
}

std::vector<THttpHeader> SoapHeaders(TSoapVersion version, const std::string& action) {
  // SOAP 1.1 sends the action in a quoted SOAPAction header; 1.2 carries it as the action
  // parameter of the content type.
  if (version == TSoapVersion::Soap11)
    return {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"" + action + "\""}};
  return {{"Content-Type", "application/soap+xml; charset=utf-8; action=\"" + action + "\""}};
}

TWsValue ReadSoapAnswer(const TWsOperation& op, long status, const std::string& statusMessage, std::string_view body) {
  pugi::xml_document doc;
  // A parse failure is not raised here: an unparsed answer simply has no envelope, so a bad HTTP
  // status is reported before the XML error.
  pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_auto);
  pugi::xml_node envelope = parsed ? doc.document_element() : pugi::xml_node();
  // A root element other than Envelope is treated as no envelope.
  if (envelope && LocalName(envelope.name()) != "Envelope") envelope = {};
  pugi::xml_node soapBody = envelope ? Child(envelope, "Body") : pugi::xml_node();

  // A fault wins over the status, since SOAP servers send faults with HTTP 500; checking the
  // status first would hide the fault string.
  if (pugi::xml_node fault = soapBody ? Child(soapBody, "Fault") : pugi::xml_node()) {
    std::string text, code;
    // faultstring marks the SOAP 1.1 layout; otherwise Reason/Text and Code/Value are read, and
    // absent elements give empty text through the chained empty nodes.
    if (auto fs = Child(fault, "faultstring")) {  // SOAP 1.1
      text = TextOf(fs);
      code = Trim(TextOf(Child(fault, "faultcode")));
    } else {  // SOAP 1.2
      text = TextOf(Child(Child(fault, "Reason"), "Text"));
      code = Trim(TextOf(Child(Child(fault, "Code"), "Value")));
    }
    throw ESoapFault(text.empty() ? "SOAP fault without a fault string" : text, code);
  }
  if (status < 200 || status > 299) {
    std::string msg = "Web service HTTP error " + std::to_string(status);
    if (!statusMessage.empty()) msg += " " + statusMessage;
    throw EWebServiceHttpStatus(msg, status);
  }
  // An operation without a result ends here, so once the status is 2xx its answer body need not
  // even be XML.
  if (op.Result.Kind == TWsKind::None) return {};
  if (!parsed) BadAnswer(std::string("is not XML (") + parsed.description() + ")");
  if (!soapBody) BadAnswer("is not a SOAP envelope");
  // The document/literal answer wraps the result as an OpResponse element holding an OpResult
  // element.
  pugi::xml_node response = Child(soapBody, op.Name + "Response");
  if (!response) BadAnswer("has no " + op.Name + "Response element");
  pugi::xml_node result = Child(response, op.ResultElement());
  if (!result) {
    if (op.Result.OptionalResult()) return {};
    BadAnswer("has no " + op.ResultElement() + " element");
  }
  return ReadResult(op, result);
}

}  // namespace zarvo
