// Transports for a client object that several threads use at once (a store's listing thread
// and its transfer jobs): each request borrows an idle THttpClient, or a new one, and gives it
// back afterwards so that connections are kept alive. Any thread may call Send.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "http/HttpClient.h"
#include "http/HttpTransport.h"

namespace zarvo {

class THttpClientPool : public THttpTransport {
 public:
  explicit THttpClientPool(THttpOptions options = {}) : FOptions(std::move(options)) {}
  THttpClientPool(const THttpClientPool&) = delete;
  THttpClientPool& operator=(const THttpClientPool&) = delete;

  THttpOptions Options() const {
    std::lock_guard lock(FLock);
    return FOptions;
  }
  // Applies to requests that start afterwards.
  void SetOptions(const THttpOptions& options) {
    std::lock_guard lock(FLock);
    FOptions = options;
  }

  THttpResponse Send(const THttpRequest& request) override {
    std::unique_ptr<THttpClient> client;
    THttpOptions options;
    {
      std::lock_guard lock(FLock);
      options = FOptions;
      if (!FIdle.empty()) {
        client = std::move(FIdle.back());
        FIdle.pop_back();
      }
    }
    if (!client) client = std::make_unique<THttpClient>(options);
    client->SetOptions(options);
    THttpResponse response = client->Send(request);  // a client that threw is dropped
    std::lock_guard lock(FLock);
    if (FIdle.size() < kMaxIdle) FIdle.push_back(std::move(client));
    return response;
  }

 private:
  static constexpr size_t kMaxIdle = 8;
  mutable std::mutex FLock;
  THttpOptions FOptions;
  std::vector<std::unique_ptr<THttpClient>> FIdle;
};

}  // namespace zarvo
