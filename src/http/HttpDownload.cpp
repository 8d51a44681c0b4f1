#include "http/HttpDownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "common/Text.h"
#include "platform/TextFiles.h"

namespace zarvo {

namespace {

// Unique per transfer, so that two downloads (of "X" and of "X.part") never share it.
std::filesystem::path SideFile(const THttpRequest& request) {
  static std::atomic<unsigned> partCounter{0};
  if (request.ResponseFile.empty()) return {};
  return request.ResponseFile.string() + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(partCounter++);
}

// Created, never opened through a link or over another file (0600).
std::FILE* CreateSideFile(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) ::close(fd);
  return f;
}

// The side file this download made, read back never through a link put at its name since.
std::FILE* OpenSideFile(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return f;
}

void RemoveQuietly(const std::filesystem::path& p) {
  std::error_code ec;
  if (!p.empty()) std::filesystem::remove(p, ec);
}

}  // namespace

THttpDownload::THttpDownload(const THttpRequest& request) : FRequest(request), FPath(SideFile(request)) {}

THttpDownload::~THttpDownload() {
  FFile.reset();
  // A file at the side name that this download did not make is not its to remove.
  if (FCreated && !FPlaced) RemoveQuietly(FPath);
}

bool THttpDownload::Write(const char* data, size_t len) {
  if (!FCreated) {
    FFile.reset(CreateSideFile(FPath));
    if (!FFile) return false;
    FCreated = true;
  }
  if (!FFile) return false;
  return std::fwrite(data, 1, len, FFile.get()) == len;
}

bool THttpDownload::Close() { return !FFile || std::fclose(FFile.release()) == 0; }

void THttpDownload::Place(THttpResponse& response) {
  if (response.Status < 200 || response.Status > 299) {
    // Only a side file this download made: never a file that stood at its name before.
    std::unique_ptr<std::FILE, TFileClose> f(FCreated ? OpenSideFile(FPath) : nullptr);
    if (f) {
      char buf[4096];
      response.Body.assign(buf, std::fread(buf, 1, sizeof buf, f.get()));
    }
    if (FCreated) RemoveQuietly(FPath);
    return;
  }
  if (!FCreated) {
    // An empty successful body still makes an (empty) file.
    std::unique_ptr<std::FILE, TFileClose> f(CreateSideFile(FPath));
    if (!f) throw EHttpTransport("Cannot write " + FRequest.ResponseFile.string());
    FCreated = true;
  }
  // A body shorter than announced never passes for the whole file.
  std::string length = response.Header("Content-Length");
  std::error_code sizeError;
  if (!length.empty() && std::to_string(std::filesystem::file_size(FPath, sizeError)) != Trim(length)) {
    RemoveQuietly(FPath);
    throw EHttpTransport("The download of " + FRequest.Url + " ended before its announced length");
  }
  if (FRequest.CheckDownload) {
    std::string why = FRequest.CheckDownload(response, FPath);
    if (!why.empty()) {
      RemoveQuietly(FPath);
      throw EHttpTransport("The download of " + FRequest.Url + " is damaged: " + why);
    }
  }
  try {
    SyncFile(FPath);
  } catch (const std::exception& e) {
    RemoveQuietly(FPath);
    throw EHttpTransport(e.what());
  }
  std::error_code ec;
  std::filesystem::rename(FPath, FRequest.ResponseFile, ec);
  if (!ec) {
    FPlaced = true;
    SyncFolderOf(FRequest.ResponseFile);
  }
  if (ec) {
    RemoveQuietly(FPath);
    throw EHttpTransport("Cannot write " + FRequest.ResponseFile.string() + ": " + ec.message());
  }
}

}  // namespace zarvo
