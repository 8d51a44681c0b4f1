// Where a downloaded body goes while it arrives: a side file next to the request's
// ResponseFile, put in the target's place only when the answer is a complete, sound 2xx.
// Whatever is not placed is removed, so a broken transfer never leaves a partial file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

#include "http/HttpMessage.h"

namespace zarvo {

class THttpDownload {
 public:
  // Inactive when the request has no ResponseFile; the request must outlive this object.
  explicit THttpDownload(const THttpRequest& request);
  ~THttpDownload();
  THttpDownload(const THttpDownload&) = delete;
  THttpDownload& operator=(const THttpDownload&) = delete;

  bool Active() const { return !FPath.empty(); }
  // Appends to the side file (created at the first bytes); false when it cannot be written.
  bool Write(const char* data, size_t len);
  // Ends the writing; false when the last bytes could not be written.
  bool Close();
  // After the whole answer: a 2xx replaces the target (throws EHttpTransport when it cannot
  // or the body is short or damaged); any other status gets the body's start as its text.
  void Place(THttpResponse& response);

 private:
  struct TFileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  const THttpRequest& FRequest;
  std::filesystem::path FPath;
  std::unique_ptr<std::FILE, TFileClose> FFile;
  bool FCreated = false;  // the side file exists (bytes arrived)
  bool FPlaced = false;
};

}  // namespace zarvo
