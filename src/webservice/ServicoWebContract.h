// The contract of the maker's SOAP web service "servicoweb" as data: the binding constants,
// the operations of each program's declaration (parameters in element order with their wire
// types, result types, array item element names) and which records have known fields.
// The tables are built once and never change; any thread may read them.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

enum class TSoapVersion { Soap11, Soap12 };

// Wire types: the simple XML schema types, a record, or an array of records.
enum class TWsKind { None, String, Short, Int, Double, Boolean, DateTime, Base64Binary, Record, Array };

struct TWsType {
  TWsKind Kind = TWsKind::None;
  std::string Name;      // wire type name of a record or array ("ZarvoMobile", "ArrayOfCobrancaZarvo")
  std::string ItemType;  // array: the record type of its items
  std::string ItemName;  // array: the element name of its items
  // A result element of this type may be absent (string, bytes, record, array).
  bool OptionalResult() const;
};

struct TWsParam {
  std::string Name;      // as the program's declaration names it ("Local_")
  std::string WireName;  // the element name ("Local")
  TWsType Type;
};

struct TWsOperation {
  std::string Name;
  std::vector<TWsParam> Params;
  TWsType Result;  // Kind None: the operation has no result
  std::string ResultElement() const { return Name + "Result"; }
};

// One program's declaration of the port type "servicowebSoap".
struct TWsContract {
  std::string Program;
  TSoapVersion Soap = TSoapVersion::Soap11;
  std::vector<TWsOperation> Operations;  // declaration order
  std::set<std::string> KnownRecords;    // record types whose fields this declaration knows

  const TWsOperation* Find(std::string_view operation) const;
  // Empty when the operation can be called; otherwise why not (a parameter needs a record
  // whose fields are only named). Results of such records are read field by field as found.
  std::string WhyNotCallable(const TWsOperation& op) const;
};

// ZarvoBackupService: the 81 operations, SOAP 1.1.
const TWsContract& DeclaracaoServico();
// ZarvoIPService: the smaller copy with SetDataBackup, SOAP 1.2.
const TWsContract& DeclaracaoIP();
// ZarvoBackupConfig: the smallest copy, SOAP 1.2; that program calls nothing.
const TWsContract& DeclaracaoConfig();

// Binding constants. host is "name[:port]" without scheme or path.
inline constexpr const char* kServiceName = "servicoweb";
inline constexpr const char* kPortName = "servicowebSoap";
// host: "host[:port]" (plain HTTP) or "https://host[:port]" (TLS); "http://host" is taken too.
std::string ServicoWebBase(const std::string& host);                          // "http[s]://host[:port]"
std::string ServicoWebEndpoint(const std::string& host);                      // base + "/servicoweb.asmx"
std::string ServicoWebNamespace(const std::string& host);                     // "http://host[:port]", no trailing "/"
std::string ServicoWebWsdl(const std::string& host);                          // endpoint + "?WSDL"
std::string SoapAction(const std::string& ns, const std::string& operation);  // ns + "/" + operation

}  // namespace zarvo
