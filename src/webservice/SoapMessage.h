// The SOAP messages of one operation, built from and read by the contract tables: the request
// envelope (document/literal, utf-8, SOAP 1.1 or 1.2) and the reading of an answer into a
// value. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/HttpMessage.h"
#include "webservice/ServicoWebContract.h"
#include "webservice/WsValue.h"

namespace zarvo {

// The request envelope: the operation's element in namespace ns with one child per parameter
// in table order. Throws EWebServiceCall when the operation cannot be called or an argument
// does not fit its parameter.
std::string BuildSoapRequest(const TWsContract& contract, const TWsOperation& op, const std::vector<TWsValue>& args,
                             const std::string& ns);

// Content type (and SOAPAction for 1.1) per the SOAP HTTP bindings.
std::vector<THttpHeader> SoapHeaders(TSoapVersion version, const std::string& action);

// Reads an answer: a SOAP fault raises ESoapFault with its fault string (whatever the status);
// then an HTTP status outside 2xx raises EWebServiceHttpStatus; then the result element is
// read by its declared type (EWebServiceAnswer when it cannot be). An absent optional result
// is a Null value; an operation without result reads nothing more.
TWsValue ReadSoapAnswer(const TWsOperation& op, long status, const std::string& statusMessage, std::string_view body);

// XML text escaping of request text (element content and attribute values).
std::string XmlEscape(std::string_view utf8);

}  // namespace zarvo
