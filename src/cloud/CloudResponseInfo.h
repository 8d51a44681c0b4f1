// What a storage client call reports besides its result: the HTTP status code and the
// service's status message (the reason phrase of the status line).
#pragma once

#include <map>
#include <string>

#include "http/HttpMessage.h"

namespace zarvo {

struct TCloudResponseInfo {
  long StatusCode = 0;
  std::string StatusMessage;

  // Takes status and message from an answer; when the status line carries no reason
  // phrase (HTTP/2) the error body's <Message> or the code stands in for it.
  void Fill(const THttpResponse& response);
};

// Name=value options of a listing call ("prefix", "delimiter").
using TCloudListOptions = std::map<std::string, std::string>;

// Encodes a path for a request URL: every byte but the RFC 3986 unreserved ones and "/"
// percent-encoded, and so are the dots of a "." or ".." segment (a name, not a step);
// with keepDollar, "$" (the Azure root container) stays as it is.
std::string EscapeCloudPath(const std::string& path, bool keepDollar);

// The parts of a base URL: "http://h:1/p" gives scheme "http", authority "h:1", path "/p".
struct TUrlParts {
  std::string Scheme, Authority, Path;
};
TUrlParts SplitBaseUrl(const std::string& url);

// RFC 1123 date of now in GMT, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDateNow();

}  // namespace zarvo
