// Errors of the Firebird client: the server's own status text, never a password.
#pragma once

#include <ibase.h>

#include <stdexcept>
#include <string>

namespace zarvo {

class EFirebird : public std::runtime_error {
 public:
  EFirebird(const std::string& message, long sqlCode = 0) : std::runtime_error(message), FSqlCode(sqlCode) {}
  long SqlCode() const { return FSqlCode; }

 private:
  long FSqlCode;
};

// The status vector's messages as one text.
std::string StatusText(const ISC_STATUS* status);
bool Failed(const ISC_STATUS* status);
// Throws EFirebird with the status text when the vector holds an error.
void CheckStatus(const ISC_STATUS* status);

}  // namespace zarvo
