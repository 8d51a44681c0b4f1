// The one HTTP transport interface under every REST and SOAP client: send a request, get the
// answer or EHttpTransport when none arrives. The curl client and its pool implement it; a
// callback transport lets tests answer 503, cut a body or fail a request without a socket.
#pragma once

#include <functional>
#include <memory>

#include "http/HttpClient.h"

namespace zarvo {

class THttpTransport {
 public:
  virtual ~THttpTransport() = default;
  // Any status is an answer; EHttpTransport when none arrives. Thread safety: as documented by
  // each implementation (the pool: any thread).
  virtual THttpResponse Send(const THttpRequest& request) = 0;
};

// Answers through a function; a 2xx body for a request with a ResponseFile is written to that
// file as the curl client would (whole or not at all).
class TCallbackTransport : public THttpTransport {
 public:
  using TAnswer = std::function<THttpResponse(const THttpRequest&)>;
  explicit TCallbackTransport(TAnswer answer) : FAnswer(std::move(answer)) {}
  THttpResponse Send(const THttpRequest& request) override;

 private:
  TAnswer FAnswer;
};

}  // namespace zarvo
