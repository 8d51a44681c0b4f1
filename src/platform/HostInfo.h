// The machine's own address and name, as reported to the web service.
#pragma once

#include <string>

namespace zarvo {

// First non-loopback IPv4 address of the interfaces (loopback only when there is no other).
std::string LocalIpAddress();
std::string HostName();

}  // namespace zarvo
