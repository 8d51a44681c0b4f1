/*
 * Finds the machine's IPv4 address from the interface list and its name from the kernel, falling
 * back to loopback or an empty name.
 */
#include "platform/HostInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <memory>

namespace zarvo {

std::string LocalIpAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "127.0.0.1";
  // The list is freed with freeifaddrs on every return path.
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);
  std::string loopback;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char buf[INET_ADDRSTRLEN];
    auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    if (!inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) continue;
    // A top byte of 127 marks the loopback range; the first such address is kept only as the
    // fallback.
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) {
      if (loopback.empty()) loopback = buf;
      continue;
    }
    return buf;
  }
  return loopback.empty() ? "127.0.0.1" : loopback;
}

std::string HostName() {
  // At most 255 bytes go into a zeroed 256-byte buffer, so a NUL always ends it, even for a
  // cut-off name.
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

}  // namespace zarvo
