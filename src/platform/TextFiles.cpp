/*
 * Wraps POSIX file calls for whole-file reads, checked reads of configuration files, and writes
 * that fill a temporary sibling before a rename puts it in the file's place. Writes and kernel
 * copies go through a TFileSystem, whose Real() instance calls the kernel directly. WriteAll and
 * CopyDescriptor are the shared loops: WriteAll retries short and interrupted writes, and
 * CopyDescriptor tries copy_file_range before falling back to pread and WriteAll. A
 * TFileReplacement's temporary file is removed by its destructor unless Commit renamed it.
 */
#include "platform/TextFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zarvo {

namespace {
// Produces messages such as "Cannot open '/x': No such file or directory".
std::runtime_error FileError(const char* what, const std::filesystem::path& p, int err) {
  return std::runtime_error(std::string(what) + " '" + p.string() + "': " + std::strerror(err));
}

// Closes the descriptor and removes the temporary file unless released.
class TTempFile {
 public:
  TTempFile(std::string path, int fd) : FPath(std::move(path)), FFd(fd) {}
  // Closes first, then unlinks unless Keep was called; Close sets FFd to -1 so the descriptor is
  // never closed twice.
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
  // Only bad() throws: an empty file leaves eof/fail set and returns "".
  if (in.bad()) throw FileError("Cannot read", path, errno);
  return ss.str();
}

std::optional<std::string> ReadTrustedFile(const std::filesystem::path& path, uint64_t maxBytes) {
  // O_NONBLOCK: a FIFO put in the file's place must not hold the program in open().
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // ENOENT means there is no file, so nullopt; ELOOP comes from O_NOFOLLOW when the last path
  // component is a symbolic link.
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) throw EUntrustedFile(path, "é um link simbólico");
    throw FileError("Cannot open", path, errno);
  }
  // Closes the descriptor on every throw below and on return.
  struct TFecha {
    int Fd;
    ~TFecha() { ::close(Fd); }
  } fecha{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw FileError("Cannot read", path, errno);
  // A FIFO opens at once because of O_NONBLOCK and is refused here instead.
  if (!S_ISREG(st.st_mode)) throw EUntrustedFile(path, "não é um arquivo comum");
  // All checks use fstat on the open descriptor, so they describe the very file that is read, not
  // whatever the path names later.
  if (st.st_uid != ::geteuid())
    throw EUntrustedFile(path, "pertence a outro usuário (uid " + std::to_string(st.st_uid) + ")");
  // Only group or other write bits refuse the file: mode 0664 gives "(modo 0664)", while 0644
  // passes.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    char modo[8];
    std::snprintf(modo, sizeof modo, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    throw EUntrustedFile(path, std::string("pode ser alterado por outros usuários (modo ") + modo + ")");
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes)
    throw EUntrustedFile(path, "tem " + std::to_string(st.st_size) + " bytes, mais que o limite de " +
                                   std::to_string(maxBytes));
  // Sized from fstat: a file that shrinks afterwards ends at n == 0 and resize trims it; one that
  // grows is read only up to the size checked.
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t lidos = 0;
  while (lidos < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + lidos, bytes.size() - lidos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError("Cannot read", path, errno);
    if (n == 0) break;
    lidos += static_cast<size_t>(n);
  }
  bytes.resize(lidos);
  return bytes;
}

namespace {
class TKernel : public TFileSystem {
 public:
  ssize_t Write(int fd, const void* data, size_t size) override { return ::write(fd, data, size); }
  // A null out offset makes the kernel advance out's own position, so successive chunks append;
  // in's offset is pos, advanced by the kernel.
  ssize_t CopyRange(int in, loff_t* pos, int out, size_t size) override {
    return ::copy_file_range(in, pos, out, nullptr, size, 0);
  }
};

void WriteAll(TFileSystem& fs, int fd, const char* p, size_t left, const std::filesystem::path& path) {
  while (left > 0) {
    ssize_t n = fs.Write(fd, p, left);
    // A short write advances p and loops; EINTR retries the same bytes.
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
uint64_t CopyDescriptor(TFileSystem& fs, int in, int out, uint64_t length, const std::filesystem::path& from,
                        const std::filesystem::path& to) {
  loff_t pos = 0;
  bool manual = false;
  while (length > 0) {
    // At most 1 GiB (1 << 30) per call; pos keeps the input offset so a fallback resumes where the
    // kernel stopped.
    ssize_t n = fs.CopyRange(in, &pos, out, std::min<uint64_t>(length, 1u << 30));
    if (n < 0 && errno == EINTR) continue;
    // These errors mean the kernel copy is unavailable for these descriptors, not that the disk
    // failed.
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      manual = true;  // from where it stopped
      break;
    }
    if (n < 0) throw FileError("Cannot write", to, errno);
    if (n == 0) break;
    length -= static_cast<uint64_t>(n);
  }
  // The 1 MiB buffer is allocated only on the fallback path.
  std::vector<char> buf(manual ? (1 << 20) : 0);
  while (manual && length > 0) {
    ssize_t n = ::pread(in, buf.data(), std::min<uint64_t>(length, buf.size()), pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError("Cannot read", from, errno);
    if (n == 0) break;
    WriteAll(fs, out, buf.data(), static_cast<size_t>(n), to);
    pos += n;
    length -= static_cast<uint64_t>(n);
  }
  // pos is the byte count read from offset 0: a length of 10 over a 4-byte input returns 4, which
  // CopyFrom reports as too short.
  return static_cast<uint64_t>(pos);
}
}  // namespace

TFileSystem& TFileSystem::Real() {
  static TKernel kernel;
  return kernel;
}

TFileReplacement::TFileReplacement(const std::filesystem::path& path, unsigned mode, bool durable, TFileSystem& fs)
    : FPath(path), FDurable(durable), FFs(fs) {
  // mkstemp creates exclusively (0600): a link planted at a guessed name is never followed.
  FTemp = path.string() + ".tmpXXXXXX";
  // mkostemp rewrites the XXXXXX in FTemp in place, so FTemp then names the created file.
  FFd = ::mkostemp(FTemp.data(), O_CLOEXEC);
  if (FFd < 0) throw FileError("Cannot create a temporary file for", path, errno);
  // mode & 0777 drops the setuid, setgid and sticky bits; on failure FTemp is cleared because the
  // file was already unlinked here.
  if (::fchmod(FFd, static_cast<mode_t>(mode & 0777)) != 0) {
    int err = errno;
    ::close(FFd);
    FFd = -1;
    ::unlink(FTemp.c_str());
    FTemp.clear();
    throw FileError("Cannot set the mode of", path, err);
  }
}

TFileReplacement::~TFileReplacement() {
  if (FFd >= 0) ::close(FFd);
  // A non-empty FTemp means Commit never renamed it, so the partial temporary file is removed.
  if (!FTemp.empty()) ::unlink(FTemp.c_str());
}

void TFileReplacement::Write(std::string_view bytes) { WriteAll(FFs, FFd, bytes.data(), bytes.size(), FPath); }

void TFileReplacement::CopyFrom(int fd, uint64_t length) {
  if (CopyDescriptor(FFs, fd, FFd, length, FPath, FPath) != length)
    throw std::runtime_error("The work file for '" + FPath.string() + "' ended too soon");
}

void TFileReplacement::Commit() {
  // fsync comes before close and rename so that, when durable, the name never points at data still
  // unwritten; close's result is checked because a deferred write error can surface there.
  if (FDurable && ::fsync(FFd) != 0) throw FileError("Cannot write", FPath, errno);
  int rc = ::close(FFd);
  FFd = -1;
  if (rc != 0) throw FileError("Cannot write", FPath, errno);
  // On failure FTemp stays set and the destructor removes the temporary file.
  if (::rename(FTemp.c_str(), FPath.c_str()) != 0) throw FileError("Cannot replace", FPath, errno);
  FTemp.clear();
  // Syncing the folder makes the rename itself persist.
  if (FDurable) SyncFolderOf(FPath);
}

void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode, TFileSystem& fs) {
  TFileReplacement f(path, mode, true, fs);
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
  WriteAll(TFileSystem::Real(), FFd, data, len, FFolder);
  // Writes always append: reads use pread, which never moves the file offset.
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

int CreateNewFile(const std::filesystem::path& path, unsigned mode) {
  // O_EXCL fails when anything exists at path, a symbolic link included.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode & 0777));
  if (fd < 0) throw FileError("Cannot create", path, errno);
  // The process's umask may have taken bits the file must have.
  ::fchmod(fd, static_cast<mode_t>(mode & 0777));
  return fd;
}

void CopyDescriptorToNewFile(int in, const std::filesystem::path& from, const std::filesystem::path& to, bool sync,
                             TFileSystem& fs) {
  // Until Keep, the TTempFile unlinks the target on any throw, so no partial copy remains.
  TTempFile target(to.string(), CreateNewFile(to, 0600));
  // UINT64_MAX copies until in ends.
  CopyDescriptor(fs, in, target.Fd(), UINT64_MAX, from, to);
  // If fsync fails, Close is skipped and the TTempFile destructor closes the descriptor.
  if ((sync && ::fsync(target.Fd()) != 0) || target.Close() != 0) throw FileError("Cannot write", to, errno);
  target.Keep();
}

void SyncFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError("Cannot open", path, errno);
  int rc = ::fsync(fd);
  // errno is saved before close can overwrite it.
  int err = errno;
  ::close(fd);
  if (rc != 0) throw FileError("Cannot write", path, err);
}

void SyncFolderOf(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  // A bare name such as "a.txt" has an empty parent, meaning the current folder.
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: open and fsync failures are ignored.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void CreateTraversableFolders(const std::filesystem::path& folder, std::error_code& ec) {
  ec.clear();
  std::vector<std::filesystem::path> missing;
  std::filesystem::path p = folder;
  if (!p.has_filename()) p = p.parent_path();  // a trailing "/"
  // Walks upward to the first path that exists: for /srv/x/y with only /srv present, missing holds
  // /srv/x/y then /srv/x, which are created in reverse order.
  for (; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) break;
    missing.push_back(p);
    // The root is its own parent, which ends the walk.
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
  // Something that exists but is not a folder ends as not_a_directory.
  if (!std::filesystem::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
}

long long FileSizeOrMinusOne(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows links; anything other than a regular file reports -1, the same as a missing one.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

}  // namespace zarvo
