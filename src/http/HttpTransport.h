// The one HTTP transport interface under every REST and SOAP client: send a request, get the
// answer or EHttpTransport when none arrives. The curl client, its pool and the retrying
// transport implement it; a callback transport lets tests answer 503, cut a body or fail a
// request without a socket.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/HttpMessage.h"

namespace zarvo {

class THttpTransport {
 public:
  virtual ~THttpTransport() = default;
  // Any status is an answer; EHttpTransport when none arrives. Thread safety: as documented by
  // each implementation (the pool: any thread).
  virtual THttpResponse Send(const THttpRequest& request) = 0;
};

// Thrown by a test's answer to cut it off: the status, the headers and the bytes of Begun's
// body arrive, then the connection fails with Error.
struct THttpCutOff {
  THttpResponse Begun;
  std::string Error;
};

// Answers through a function. A request with a ResponseFile gets the body through the same
// side file as the curl client: placed whole, or (cut off, short, damaged) not at all.
class TCallbackTransport : public THttpTransport {
 public:
  using TAnswer = std::function<THttpResponse(const THttpRequest&)>;
  explicit TCallbackTransport(TAnswer answer) : FAnswer(std::move(answer)) {}
  THttpResponse Send(const THttpRequest& request) override;

 private:
  TAnswer FAnswer;
};

}  // namespace zarvo
