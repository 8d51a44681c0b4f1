/*
 * Relays each loopback connection to the target port and paces only the client-to-server
 * direction. The constructor binds a kernel-chosen port and starts the acceptor thread. Each
 * accepted connection gets one thread that relays upstream itself and starts a second thread for
 * downstream. Reserve books time on one schedule, FNext, shared by all connections under FLock, so
 * together they keep to the bit rate. The destructor sets FStop and joins the acceptor first, then
 * every connection thread.
 */
#include "ThrottledRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zarvo::bench {

namespace {
// Buffer size per recv, and so the most bytes that one Reserve call books.
constexpr size_t kChunk = 16 * 1024;

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// send may take only part of the buffer, so this loops until all n bytes are gone; MSG_NOSIGNAL
// turns a closed peer into a false return instead of SIGPIPE.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}
}  // namespace

TThrottledRelay::TThrottledRelay(int targetPort, uint64_t bitsPerSecond)
    : FTargetPort(targetPort), FBitsPerSecond(bitsPerSecond) {
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof a;
  // Port 0 lets the kernel choose; getsockname reads the chosen port back into a.
  if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 64) != 0 ||
      ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("the throttled relay cannot listen");
  FPort = ntohs(a.sin_port);
  FAcceptor = std::thread([this] { Accept(); });
}

TThrottledRelay::~TThrottledRelay() {
  FStop = true;
  ::shutdown(FListen, SHUT_RDWR);
  // The acceptor is joined before FThreadsLock is taken, so no thread is added while the list is
  // joined.
  FAcceptor.join();
  ::close(FListen);
  std::lock_guard lock(FThreadsLock);
  for (auto& t : FThreads) t.join();
}

void TThrottledRelay::Accept() {
  while (!FStop) {
    pollfd p{FListen, POLLIN, 0};
    // The 100 ms timeout lets the loop see FStop again.
    if (::poll(&p, 1, 100) <= 0) continue;
    int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(FTargetPort);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(client);
      if (server >= 0) ::close(server);
      continue;
    }
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Each direction's thread shuts the other side down when its own ends; the upstream one
    // closes both sockets once the downstream one is done.
    std::lock_guard lock(FThreadsLock);
    FThreads.emplace_back([this, client, server] {
      std::thread down([this, client, server] { Relay(server, client, false); });
      Relay(client, server, true);
      down.join();
      ::close(client);
      ::close(server);
    });
  }
}

void TThrottledRelay::Relay(int from, int to, bool throttled) {
  char buf[kChunk];
  for (;;) {
    pollfd p{from, POLLIN, 0};
    int r = ::poll(&p, 1, 200);
    // A relay checks FStop only when it has waited 200 ms with no data.
    if (r == 0) {
      if (FStop) break;
      continue;
    }
    ssize_t n = ::recv(from, buf, sizeof buf, 0);
    if (n <= 0) break;
    if (throttled) Reserve(static_cast<size_t>(n));
    if (!WriteAll(to, buf, static_cast<size_t>(n))) break;
  }
  ::shutdown(to, SHUT_WR);
  ::shutdown(from, SHUT_RD);
}

void TThrottledRelay::Reserve(size_t n) {
  // Send time of n bytes, e.g. 16384 bytes at 20,000,000 bit/s: 131072 / 20e6 ≈ 6.6 ms.
  const auto custo = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(static_cast<double>(n) * 8.0 / static_cast<double>(FBitsPerSecond)));
  std::chrono::steady_clock::time_point vez;
  {
    std::lock_guard lock(FLock);
    const auto agora = std::chrono::steady_clock::now();
    // An idle link restarts from now, so idle time builds no credit for a burst.
    if (FNext < agora) FNext = agora;
    vez = FNext;
    FNext += custo;
  }
  // Sleeps outside the lock so that other connections can book their turns meanwhile.
  std::this_thread::sleep_until(vez);
}

}  // namespace zarvo::bench
