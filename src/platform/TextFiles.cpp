#include "platform/TextFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zarvo {

namespace {
std::runtime_error FileError(const char* what, const std::filesystem::path& p, int err) {
  return std::runtime_error(std::string(what) + " '" + p.string() + "': " + std::strerror(err));
}

// Closes the descriptor and removes the temporary file unless released.
class TTempFile {
 public:
  TTempFile(std::string path, int fd) : FPath(std::move(path)), FFd(fd) {}
  ~TTempFile() {
    if (FFd >= 0) ::close(FFd);
    if (!FKeep) ::unlink(FPath.c_str());
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  int Fd() const { return FFd; }
  const std::string& Path() const { return FPath; }
  int Close() {
    int rc = ::close(FFd);
    FFd = -1;
    return rc;
  }
  void Keep() { FKeep = true; }

 private:
  std::string FPath;
  int FFd;
  bool FKeep = false;
};
}  // namespace

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError("Cannot open", path, errno);
  // A folder opens as a stream here but has nothing to read.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw FileError("Cannot read", path, EISDIR);
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw FileError("Cannot read", path, errno);
  return ss.str();
}

void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes) {
  std::string tmpl = path.string() + ".tmpXXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw FileError("Cannot create a temporary file for", path, errno);
  TTempFile tmp(tmpl, fd);
  // Keep the mode an existing file had; new files get the usual 0644.
  struct stat st {};
  mode_t mode = (::stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
  ::fchmod(fd, mode);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError("Cannot write", path, errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) throw FileError("Cannot write", path, errno);
  if (tmp.Close() != 0) throw FileError("Cannot write", path, errno);
  if (::rename(tmp.Path().c_str(), path.c_str()) != 0) throw FileError("Cannot replace", path, errno);
  tmp.Keep();
  SyncFolderOf(path);
}

void CopyFileSynced(const std::filesystem::path& from, const std::filesystem::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw FileError("Cannot open", from, errno);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    int err = errno;
    ::close(in);
    throw FileError("Cannot create", to, err);
  }
  TTempFile target(to.string(), out);
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(in);
      throw FileError("Cannot read", from, err);
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        int err = errno;
        ::close(in);
        throw FileError("Cannot write", to, err);
      }
      done += w;
    }
  }
  ::close(in);
  if (::fsync(out) != 0 || target.Close() != 0) throw FileError("Cannot write", to, errno);
  target.Keep();
}

void SyncFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError("Cannot open", path, errno);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) throw FileError("Cannot write", path, err);
}

void SyncFolderOf(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

long long FileSizeOrMinusOne(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

}  // namespace zarvo
