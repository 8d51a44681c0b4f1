// Retries of a request that failed in a way that may pass on its own (a busy or restarting
// service, a connection reset, a time-out): exponential back-off with jitter, the service's
// Retry-After honoured, a bounded number of attempts. A stop of the program ends the wait.
#pragma once

#include <chrono>
#include <functional>

#include "http/HttpClient.h"

namespace zarvo {

struct THttpRetryPolicy {
  int Attempts = 4;                       // the first one included
  std::chrono::milliseconds Base{1000};   // the first wait; each next one doubles
  std::chrono::milliseconds Max{30000};   // no wait is longer (a Retry-After included)
};

// 408, 429, 500, 502, 503 and 504.
bool IsRetryableStatus(long status);

// The wait a Retry-After header asks for (seconds or an HTTP date); 0 when there is none.
std::chrono::milliseconds RetryAfter(const THttpResponse& response);

// Calls send until it gives an answer that is not retryable or the attempts are spent; the
// last answer comes back, or the last transport error escapes.
THttpResponse SendWithRetries(const std::function<THttpResponse()>& send, const THttpRetryPolicy& policy);

}  // namespace zarvo
