/*
 * Send loops over SendOnce, which hands a fresh copy of the request to the prepare step when there
 * is one. Between attempts it waits with jittered exponential back-off, which a service's
 * Retry-After can lengthen up to the policy's Max. The wait sleeps in steps of at most 50 ms, each
 * checked for a stop request.
 */
#include "http/HttpRetry.h"

#include <algorithm>
#include <ctime>
#include <random>
#include <thread>

#include "common/Text.h"
#include "platform/StopRequest.h"

namespace zarvo {

namespace {

// Sleeps in short steps so that a stop is not kept waiting.
void Espera(std::chrono::milliseconds tempo) {
  auto fim = std::chrono::steady_clock::now() + tempo;
  while (std::chrono::steady_clock::now() < fim) {
    ThrowIfStopRequested();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(50),
                                                                              fim - std::chrono::steady_clock::now()));
  }
  ThrowIfStopRequested();
}

// Half to all of the doubled wait, so that many clients do not come back at once.
std::chrono::milliseconds BackOff(const THttpRetryPolicy& policy, int attempt) {
  thread_local std::mt19937 rng{std::random_device{}()};
  // Base 1000 ms and attempt 3 give 1000 << 2 = 4000 ms, capped at Max, so the draw is 2000 to
  // 4000 ms; the shift stops at 20 doublings.
  auto full = policy.Base * (1LL << std::min(attempt - 1, 20));
  full = std::min<std::chrono::milliseconds>(full, policy.Max);
  // The upper bound of at least 1 keeps the range valid when the capped wait is 0.
  std::uniform_int_distribution<long long> d(full.count() / 2, std::max<long long>(full.count(), 1));
  return std::chrono::milliseconds(d(rng));
}

}  // namespace

bool IsRetryableStatus(long status) {
  return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

std::chrono::milliseconds RetryAfter(const THttpResponse& response) {
  std::string v = Trim(response.Header("Retry-After"));
  if (v.empty()) return std::chrono::milliseconds(0);
  // Only the first nine digits are parsed; "120" gives 120000 ms.
  if (IsAsciiDigits(v)) return std::chrono::seconds(std::stoll(v.substr(0, 9)));
  std::tm tm{};
  if (strptime(v.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm)) {
    auto when = std::chrono::system_clock::from_time_t(timegm(&tm));
    auto wait = when - std::chrono::system_clock::now();
    // A date already past gives 0.
    if (wait > std::chrono::seconds(0)) return std::chrono::duration_cast<std::chrono::milliseconds>(wait);
  }
  return std::chrono::milliseconds(0);
}

THttpResponse THttpRetryTransport::SendOnce(const THttpRequest& request) {
  if (!FPrepare) return FInner.Send(request);
  THttpRequest attempt = request;
  FPrepare(attempt);
  return FInner.Send(attempt);
}

THttpResponse THttpRetryTransport::Send(const THttpRequest& request) {
  for (int attempt = 1;; ++attempt) {
    std::chrono::milliseconds wait;
    try {
      THttpResponse r = SendOnce(request);
      if (!IsRetryableStatus(r.Status) || attempt >= FPolicy.Attempts) return r;
      // Retry-After can only lengthen the back-off and is clipped to Max; a back-off of 1500 ms
      // with Retry-After 10 waits 10000 ms.
      wait = std::max(BackOff(FPolicy, attempt), std::min(RetryAfter(r), FPolicy.Max));
    } catch (const EHttpTransport&) {
      // On the last attempt the transport error escapes unchanged.
      if (attempt >= FPolicy.Attempts) throw;
      wait = BackOff(FPolicy, attempt);
    }
    Espera(wait);
  }
}

}  // namespace zarvo
