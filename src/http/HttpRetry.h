// Retries of a request that failed in a way that may pass on its own (a busy or restarting
// service, a connection reset, a time-out): exponential back-off with jitter, the service's
// Retry-After honoured, a bounded number of attempts. A stop of the program ends the wait.
#pragma once

#include <chrono>
#include <functional>

#include "http/HttpMessage.h"
#include "http/HttpTransport.h"

namespace zarvo {

// How often and how long apart a request is tried.
struct THttpRetryPolicy {
  int Attempts = 4;                       // the first one included
  std::chrono::milliseconds Base{1000};   // the first wait; each next one doubles
  std::chrono::milliseconds Max{30000};   // no wait is longer (a Retry-After included)
};

// 408, 429, 500, 502, 503 and 504.
bool IsRetryableStatus(long status);

// The wait a Retry-After header asks for (seconds or an HTTP date); 0 when there is none.
std::chrono::milliseconds RetryAfter(const THttpResponse& response);

// A transport that sends through another one until an answer is not retryable or the
// attempts are spent; the last answer comes back, or the last transport error escapes.
// Each attempt is a fresh copy of the request, handed first to the prepare step (when there
// is one), which dates and signs it: a service refuses a request dated too long ago.
class THttpRetryTransport : public THttpTransport {
 public:
  using TPrepare = std::function<void(THttpRequest&)>;
  THttpRetryTransport(THttpTransport& inner, THttpRetryPolicy policy, TPrepare prepare = {})
      : FInner(inner), FPolicy(policy), FPrepare(std::move(prepare)) {}

  // As thread safe as the inner transport and the prepare step.
  THttpResponse Send(const THttpRequest& request) override;

 private:
  THttpResponse SendOnce(const THttpRequest& request);

  THttpTransport& FInner;
  THttpRetryPolicy FPolicy;
  TPrepare FPrepare;
};

}  // namespace zarvo
