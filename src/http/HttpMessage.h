// What travels through every HTTP transport: the request, its body readers, the answer, the
// transport error and the transfer options. No transport details here.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

// Transport failures (no connection, time-out, reset, a body over the limit): the request
// did not produce an HTTP answer.
class EHttpTransport : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One header line, name and value as sent or received.
struct THttpHeader {
  std::string Name, Value;
};

struct THttpResponse;

// A request body handed to the transfer as it goes (a file, text around a file's Base64, a
// string the caller keeps), so that nothing of it is copied whole. Rewound before each attempt.
class THttpBodyReader {
 public:
  virtual ~THttpBodyReader() = default;
  virtual uint64_t Size() const = 0;
  virtual void Rewind() = 0;
  // Up to max bytes into buf; 0 at the end. Throws on a read error.
  virtual size_t Read(char* buf, size_t max) = 0;
};

// The bytes of a string that outlives the request.
class TStringBodyReader : public THttpBodyReader {
 public:
  explicit TStringBodyReader(std::string_view bytes) : FBytes(bytes) {}
  uint64_t Size() const override { return FBytes.size(); }
  void Rewind() override { FPos = 0; }
  size_t Read(char* buf, size_t max) override;

 private:
  std::string_view FBytes;
  size_t FPos = 0;
};

// One request: method, address, headers, body, and where a downloaded body goes.
struct THttpRequest {
  std::string Method = "GET";
  std::string Url;
  std::vector<THttpHeader> Headers;
  std::string Body;                    // sent as is (PUT/POST)
  std::filesystem::path ResponseFile;  // when set, a 2xx body is streamed into this file
  // Asked before a complete download replaces ResponseFile: empty when the file (still under
  // its side name) is sound, otherwise why not; the download then fails.
  std::function<std::string(const THttpResponse&, const std::filesystem::path&)> CheckDownload{};
  std::shared_ptr<THttpBodyReader> BodyReader{};  // sent instead of Body when set
};

// One answer: status line, headers and (unless streamed to a file) body.
struct THttpResponse {
  long Status = 0;
  std::string StatusMessage;         // the reason phrase of the status line
  std::vector<THttpHeader> Headers;  // in arrival order
  std::string Body;                  // empty when streamed to a file
  // First header of that name (case ignored), or empty.
  std::string Header(const std::string& name) const;
};

// Time-outs, trust and size limit of the transfers of one client.
struct THttpOptions {
  std::chrono::milliseconds ConnectTimeout{30000};
  std::chrono::milliseconds Timeout{0};       // whole transfer; 0 = none
  std::chrono::milliseconds LowSpeedTime{0};  // abort when slower than 1 byte/s for this long; 0 = off
  std::string CAFile;                         // extra CA bundle, empty = system store
  uint64_t MaxBodyBytes = 64ull << 20;        // a larger answer held in memory is a transport error
};

}  // namespace zarvo
