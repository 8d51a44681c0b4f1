#include "platform/TextFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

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
