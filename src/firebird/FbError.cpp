/*
 * Turns a Firebird client status vector into an EFirebird exception. Failed tests the vector,
 * StatusText joins its interpreted messages, and StatusCodes collects its error codes. CheckStatus
 * throws with the text, the SQL code and those codes, and Has and DatabaseInUse search the codes
 * the exception carries.
 */
#include "firebird/FbError.h"

#include <ibase.h>

#include <type_traits>

static_assert(std::is_same_v<zarvo::TFbHandle, FB_API_HANDLE>, "TFbHandle must be the client's handle type");
static_assert(std::is_same_v<zarvo::TFbStatus, ISC_STATUS>, "TFbStatus must be the client's status type");

namespace zarvo {

bool Failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

std::string StatusText(const ISC_STATUS* status) {
  std::string text;
  char buf[1024];
  const ISC_STATUS* p = status;
  while (fb_interpret(buf, sizeof buf, &p) > 0) {
    if (!text.empty()) text += ' ';
    text += buf;
  }
  return text.empty() ? "Unknown Firebird error" : text;
}

std::vector<ISC_STATUS> StatusCodes(const ISC_STATUS* status) {
  std::vector<ISC_STATUS> codes;
  // Each argument is a kind slot followed by its value; a cstring argument also carries a length,
  // so it takes three slots. The walk stops at the end marker or at the array's length.
  for (size_t i = 0; i < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
    if (status[i] == isc_arg_gds) codes.push_back(status[i + 1]);
    i += status[i] == isc_arg_cstring ? 3 : 2;
  }
  return codes;
}

bool EFirebird::DatabaseInUse() const { return Has(isc_gbak_db_in_use); }

bool EFirebird::Has(ISC_STATUS code) const {
  for (auto c : FCodes)
    if (c == code) return true;
  return false;
}

void CheckStatus(const ISC_STATUS* status) {
  if (!Failed(status)) return;
  // isc_sqlcode takes a non-const vector in older headers.
  long code = isc_sqlcode(const_cast<ISC_STATUS*>(status));
  throw EFirebird(StatusText(status), code, StatusCodes(status));
}

}  // namespace zarvo
