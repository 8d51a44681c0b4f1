/*
 * Helpers for the storage clients' HTTP traffic: a status code with a readable message,
 * percent-encoded request paths, the parts of a base URL and the current date header.
 */
#include "cloud/CloudResponseInfo.h"

#include <ctime>
#include <pugixml.hpp>

#include "platform/AsciiText.h"

namespace zarvo {

// A reason phrase wins. Otherwise, from status 300 up, an XML body's Error/Message text is used.
// Failing that, e.g. 404 with an empty body, the message is "HTTP 404".
void TCloudResponseInfo::Fill(const THttpResponse& response) {
  StatusCode = response.Status;
  StatusMessage = response.StatusMessage;
  if (!StatusMessage.empty()) return;
  if (response.Status >= 300) {
    pugi::xml_document doc;
    if (doc.load_buffer(response.Body.data(), response.Body.size()))
      StatusMessage = doc.child("Error").child_value("Message");
  }
  if (StatusMessage.empty()) StatusMessage = "HTTP " + std::to_string(response.Status);
}

std::string EscapeCloudPath(const std::string& path, bool keepDollar) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  size_t segmentStart = 0;
  // Runs one past the end to flush the last segment: "a b/.." gives "a%20b/%2E%2E".
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string segment = path.substr(segmentStart, i - segmentStart);
    // "." and ".." would be folded away by the transport: they are names here.
    if (segment == "." || segment == "..") {
      for (size_t k = 0; k < segment.size(); ++k) r += "%2E";
    } else {
      for (unsigned char c : segment) {
        if (IsUrlUnreserved(c) || (keepDollar && c == '$')) {
          r += static_cast<char>(c);
        } else {
          r += '%';
          r += hex[c >> 4];
          r += hex[c & 15];
        }
      }
    }
    if (i < path.size()) r += '/';
    segmentStart = i + 1;
  }
  return r;
}

TUrlParts SplitBaseUrl(const std::string& url) {
  TUrlParts p;
  std::string rest = url;
  if (auto s = rest.find("://"); s != std::string::npos) {
    p.Scheme = rest.substr(0, s);
    rest = rest.substr(s + 3);
  }
  auto slash = rest.find('/');
  p.Authority = rest.substr(0, slash);
  p.Path = slash == std::string::npos ? std::string() : rest.substr(slash);
  while (!p.Path.empty() && p.Path.back() == '/') p.Path.pop_back();
  return p;
}

// Fixed English names keep the header independent of the locale.
std::string HttpDateNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace zarvo
