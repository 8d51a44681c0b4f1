// A TCP relay on loopback whose upstream direction (client to server) is held to a bit rate
// shared by all its connections, as a shop's uplink is; the answers come back unthrottled. It
// makes the upload benchmark weigh the per-request overhead as a real uplink does.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zarvo::bench {

class TThrottledRelay {
 public:
  // Listens on 127.0.0.1 at a free port and relays to 127.0.0.1:targetPort.
  TThrottledRelay(int targetPort, uint64_t bitsPerSecond);
  ~TThrottledRelay();
  TThrottledRelay(const TThrottledRelay&) = delete;
  TThrottledRelay& operator=(const TThrottledRelay&) = delete;

  int Port() const { return FPort; }

 private:
  void Accept();
  void Relay(int from, int to, bool throttled);
  // Blocks until n more upstream bytes fit the rate.
  void Reserve(size_t n);

  int FTargetPort;
  uint64_t FBitsPerSecond;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::chrono::steady_clock::time_point FNext{};
  std::mutex FThreadsLock;
  std::vector<std::thread> FThreads;
  std::thread FAcceptor;
};

}  // namespace zarvo::bench
