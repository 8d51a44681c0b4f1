// The errors a web-service call raises. The message says which kind of failure it was; a SOAP
// fault carries the server's fault string unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace zarvo {

class EWebServiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server answered with a SOAP fault; what() is its fault string.
class ESoapFault : public EWebServiceError {
 public:
  ESoapFault(const std::string& faultString, std::string faultCode)
      : EWebServiceError(faultString), FaultCode(std::move(faultCode)) {}
  std::string FaultCode;
};

// No HTTP answer arrived (no connection, time-out, reset, answer too large).
class EWebServiceTransport : public EWebServiceError {
 public:
  using EWebServiceError::EWebServiceError;
};

// An HTTP error status without a SOAP fault in the body.
class EWebServiceHttpStatus : public EWebServiceError {
 public:
  EWebServiceHttpStatus(const std::string& message, long status) : EWebServiceError(message), Status(status) {}
  long Status;
};

// The answer could not be read: not XML, not a SOAP envelope, a required result missing or
// not of its type.
class EWebServiceAnswer : public EWebServiceError {
 public:
  using EWebServiceError::EWebServiceError;
};

// The call was refused before anything was sent: unknown operation, an argument that does
// not fit the declaration, or a record whose fields the declaration does not know.
class EWebServiceCall : public EWebServiceError {
 public:
  using EWebServiceError::EWebServiceError;
};

}  // namespace zarvo
