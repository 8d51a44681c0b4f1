// One blocking HTTP(S) transport under every REST and SOAP client: send a request, get the
// status, headers and body. curl details stay inside. TLS peer verification is always on;
// an extra CA bundle may be named. One client per thread (a client is not shared).
#pragma once

#include <string>

#include "http/HttpMessage.h"
#include "http/HttpTransport.h"

namespace zarvo {

class THttpClient : public THttpTransport {
 public:
  explicit THttpClient(THttpOptions options = {});
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  const THttpOptions& Options() const { return FOptions; }
  void SetOptions(const THttpOptions& o) { FOptions = o; }

  // Throws EHttpTransport when no answer arrives; any HTTP status is returned.
  THttpResponse Send(const THttpRequest& request) override;

  // Percent-encoding of one URL path segment or query value (RFC 3986 unreserved kept).
  static std::string Escape(const std::string& s, bool keepSlash = false);

 private:
  THttpOptions FOptions;
  void* FCurl;  // CURL*, reused so that connections are kept alive
};

}  // namespace zarvo
