// Errors of the Firebird client: the server's own status text, never a password.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "firebird/FbHandles.h"

namespace zarvo {

class EFirebird : public std::runtime_error {
 public:
  EFirebird(const std::string& message, long sqlCode = 0, std::vector<TFbStatus> codes = {})
      : std::runtime_error(message), FSqlCode(sqlCode), FCodes(std::move(codes)) {}
  long SqlCode() const { return FSqlCode; }
  // The error codes of the status vector, outermost first.
  const std::vector<TFbStatus>& Codes() const { return FCodes; }
  bool Has(TFbStatus code) const;
  // A restore could not replace its database because the database is in use.
  bool DatabaseInUse() const;

 private:
  long FSqlCode;
  std::vector<TFbStatus> FCodes;
};

// The error codes (isc_arg_gds values) of a status vector.
std::vector<TFbStatus> StatusCodes(const TFbStatus* status);

// The status vector's messages as one text.
std::string StatusText(const TFbStatus* status);
bool Failed(const TFbStatus* status);
// Throws EFirebird with the status text when the vector holds an error.
void CheckStatus(const TFbStatus* status);

}  // namespace zarvo
