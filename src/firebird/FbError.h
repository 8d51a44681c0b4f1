// Errors of the Firebird client: the server's own status text, never a password.
#pragma once

#include <ibase.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace zarvo {

class EFirebird : public std::runtime_error {
 public:
  EFirebird(const std::string& message, long sqlCode = 0, std::vector<ISC_STATUS> codes = {})
      : std::runtime_error(message), FSqlCode(sqlCode), FCodes(std::move(codes)) {}
  long SqlCode() const { return FSqlCode; }
  // The error codes of the status vector, outermost first.
  const std::vector<ISC_STATUS>& Codes() const { return FCodes; }
  bool Has(ISC_STATUS code) const;

 private:
  long FSqlCode;
  std::vector<ISC_STATUS> FCodes;
};

// The error codes (isc_arg_gds values) of a status vector.
std::vector<ISC_STATUS> StatusCodes(const ISC_STATUS* status);

// The status vector's messages as one text.
std::string StatusText(const ISC_STATUS* status);
bool Failed(const ISC_STATUS* status);
// Throws EFirebird with the status text when the vector holds an error.
void CheckStatus(const ISC_STATUS* status);

}  // namespace zarvo
