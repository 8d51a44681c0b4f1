/*
 * Header lookup ignoring case, and piecewise reads of a borrowed string body.
 */
#include "http/HttpMessage.h"

#include <algorithm>
#include <cstring>

#include "common/Text.h"

namespace zarvo {

std::string THttpResponse::Header(const std::string& name) const {
  for (const auto& h : Headers)
    if (SameText(h.Name, name)) return h.Value;
  return {};
}

size_t TStringBodyReader::Read(char* buf, size_t max) {
  // At the end n is 0, which signals the end of the body.
  size_t n = std::min(max, FBytes.size() - FPos);
  std::memcpy(buf, FBytes.data() + FPos, n);
  FPos += n;
  return n;
}

}  // namespace zarvo
