#include "platform/TextFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

namespace {
void WriteAll(int fd, const char* p, size_t left, const std::filesystem::path& path) {
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError("Cannot write", path, errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// Copies up to length bytes of in, from its start, to where out stands: inside the kernel where
// it can, by hand where it cannot (another file system, an old kernel). The bytes copied (fewer
// when in ends first).
uint64_t CopyDescriptor(int in, int out, uint64_t length, const std::filesystem::path& from,
                        const std::filesystem::path& to) {
  loff_t pos = 0;
  bool manual = false;
  while (length > 0) {
    ssize_t n = ::copy_file_range(in, &pos, out, nullptr, std::min<uint64_t>(length, 1u << 30), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      manual = true;  // from where it stopped
      break;
    }
    if (n < 0) throw FileError("Cannot write", to, errno);
    if (n == 0) break;
    length -= static_cast<uint64_t>(n);
  }
  std::vector<char> buf(manual ? (1 << 20) : 0);
  while (manual && length > 0) {
    ssize_t n = ::pread(in, buf.data(), std::min<uint64_t>(length, buf.size()), pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError("Cannot read", from, errno);
    if (n == 0) break;
    WriteAll(out, buf.data(), static_cast<size_t>(n), to);
    pos += n;
    length -= static_cast<uint64_t>(n);
  }
  return static_cast<uint64_t>(pos);
}
}  // namespace

TFileReplacement::TFileReplacement(const std::filesystem::path& path, bool durable) : FPath(path), FDurable(durable) {
  FTemp = path.string() + ".tmpXXXXXX";
  FFd = ::mkstemp(FTemp.data());
  if (FFd < 0) throw FileError("Cannot create a temporary file for", path, errno);
  // Keep the mode an existing file had; new files get the usual 0644.
  struct stat st {};
  mode_t mode = (::stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
  ::fchmod(FFd, mode);
}

TFileReplacement::~TFileReplacement() {
  if (FFd >= 0) ::close(FFd);
  if (!FTemp.empty()) ::unlink(FTemp.c_str());
}

void TFileReplacement::Write(std::string_view bytes) { WriteAll(FFd, bytes.data(), bytes.size(), FPath); }

void TFileReplacement::CopyFrom(int fd, uint64_t length) {
  if (CopyDescriptor(fd, FFd, length, FPath, FPath) != length)
    throw std::runtime_error("The work file for '" + FPath.string() + "' ended too soon");
}

void TFileReplacement::Commit() {
  if (FDurable && ::fsync(FFd) != 0) throw FileError("Cannot write", FPath, errno);
  int rc = ::close(FFd);
  FFd = -1;
  if (rc != 0) throw FileError("Cannot write", FPath, errno);
  if (::rename(FTemp.c_str(), FPath.c_str()) != 0) throw FileError("Cannot replace", FPath, errno);
  FTemp.clear();
  if (FDurable) SyncFolderOf(FPath);
}

void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes) {
  TFileReplacement f(path);
  f.Write(bytes);
  f.Commit();
}

TScratchFile::TScratchFile(const std::filesystem::path& folder) : FFolder(folder) {
  FFd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (FFd < 0) {
    // A file system without nameless files: a named one, unlinked at once.
    std::string tmpl = (folder / ".zarvo-scratchXXXXXX").string();
    FFd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (FFd < 0) throw FileError("Cannot create a work file in", folder, errno);
    ::unlink(tmpl.c_str());
  }
}

TScratchFile::~TScratchFile() {
  if (FFd >= 0) ::close(FFd);
}

void TScratchFile::Write(const char* data, size_t len) {
  WriteAll(FFd, data, len, FFolder);
  FSize += len;
}

size_t TScratchFile::ReadAt(uint64_t offset, char* buf, size_t max) const {
  for (;;) {
    ssize_t n = ::pread(FFd, buf, max, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError("Cannot read a work file in", FFolder, errno);
    return static_cast<size_t>(n);
  }
}

void CopyFileContent(const std::filesystem::path& from, const std::filesystem::path& to, bool sync) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw FileError("Cannot open", from, errno);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    int err = errno;
    ::close(in);
    throw FileError("Cannot create", to, err);
  }
  TTempFile target(to.string(), out);
  struct TFecha {
    int Fd;
    ~TFecha() { ::close(Fd); }
  } fechaIn{in};
  CopyDescriptor(in, out, UINT64_MAX, from, to);
  if ((sync && ::fsync(out) != 0) || target.Close() != 0) throw FileError("Cannot write", to, errno);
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

void CreateTraversableFolders(const std::filesystem::path& folder, std::error_code& ec) {
  ec.clear();
  std::vector<std::filesystem::path> missing;
  std::filesystem::path p = folder;
  if (!p.has_filename()) p = p.parent_path();  // a trailing "/"
  for (; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0755) == 0) {
      ::chmod(it->c_str(), 0755);  // mkdir's mode went through the umask
    } else if (errno != EEXIST) {
      ec.assign(errno, std::generic_category());
      return;
    }
  }
  if (!std::filesystem::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
}

long long FileSizeOrMinusOne(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

}  // namespace zarvo
