// Whole-file reads and writes. Rewrites go through a temporary file in the same folder and a
// rename, so that a reader (another of our processes) never sees a half-written file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/FileSystem.h"

namespace zarvo {

// The whole content of a file; throws std::runtime_error naming the file when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

// A file that a program running as root acts on was refused: the reason names the file and what
// is wrong with it, never its content.
class EUntrustedFile : public std::runtime_error {
 public:
  EUntrustedFile(const std::filesystem::path& path, const std::string& motivo)
      : std::runtime_error("O arquivo " + path.string() + " foi recusado: " + motivo), Motivo(motivo) {}
  std::string Motivo;
};

// Reads a file the program trusts (its configuration): opened without following a link and
// without waiting on a FIFO, and refused (EUntrustedFile) unless it is a regular file owned by
// this program's user (root, for the installed programs) that neither its group nor others may
// write, of at most maxBytes. Nothing when there is no such file.
std::optional<std::string> ReadTrustedFile(const std::filesystem::path& path, uint64_t maxBytes = 16u << 20);

// The modes of the files the programs create: whatever held them before never counts.
inline constexpr unsigned kModoPrivado = 0600;  // whole databases, archives, secrets, configuration
inline constexpr unsigned kModoPublico = 0644;  // logs without secrets, unit files

// Replaces the file's content with bytes (a new file created exclusively with the given mode,
// fsync, rename, fsync of the folder). Throws on failure and leaves no temporary file behind.
void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode,
                     TFileSystem& fs = TFileSystem::Real());

// A file's new content written piece by piece beside it and put in its place by Commit (fsync,
// rename, fsync of the folder); without Commit nothing of it is left. Throws naming the file.
class TFileReplacement {
 public:
  // durable: flushed to the disk before it takes the file's place (a file that is made again
  // from its sources at each use need not be). mode: the new file's, never the old one's.
  TFileReplacement(const std::filesystem::path& path, unsigned mode, bool durable = true,
                   TFileSystem& fs = TFileSystem::Real());
  ~TFileReplacement();
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  void Write(std::string_view bytes);
  // Appends the first length bytes of an open file (copied inside the kernel where it can).
  void CopyFrom(int fd, uint64_t length);
  void Commit();

 private:
  std::filesystem::path FPath;
  std::string FTemp;
  int FFd = -1;
  bool FDurable = true;
  TFileSystem& FFs;
};

// A nameless file in a folder for work in progress: gone when closed, also when the process
// dies. Written at its end, read anywhere. Throws naming the folder.
class TScratchFile {
 public:
  explicit TScratchFile(const std::filesystem::path& folder);
  ~TScratchFile();
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;

  void Write(const char* data, size_t len);
  uint64_t Size() const { return FSize; }
  int Fd() const { return FFd; }
  // Up to max bytes from offset; 0 at the end.
  size_t ReadAt(uint64_t offset, char* buf, size_t max) const;

 private:
  std::filesystem::path FFolder;
  int FFd = -1;
  uint64_t FSize = 0;
};

// Flushes a written file to the disk before it is published (renamed or handed on); throws
// naming the file when the disk refuses it.
void SyncFile(const std::filesystem::path& path);
// Flushes a folder's entries (after a rename into it); best effort.
void SyncFolderOf(const std::filesystem::path& path);

// Copies what is readable from the descriptor in (from its start) into a new file to, created
// exclusively (never through a link or over an existing file) with mode 0600, inside the kernel
// where it can, flushed to the disk when sync is set; throws with the system's reason (a full
// disk says so) and leaves no partial target behind.
void CopyDescriptorToNewFile(int in, const std::filesystem::path& from, const std::filesystem::path& to, bool sync,
                             TFileSystem& fs = TFileSystem::Real());

// Creates a new file exclusively (O_EXCL|O_NOFOLLOW) with mode; the descriptor. Throws naming it.
int CreateNewFile(const std::filesystem::path& path, unsigned mode);

// Creates a folder and its missing parents, each new one with mode 0755 whatever the umask: the
// database server (another account) must be able to pass through a folder a daemon made under
// its unit's UMask=0077. Folders already there keep their mode. On failure ec says why.
void CreateTraversableFolders(const std::filesystem::path& folder, std::error_code& ec);

// Size in bytes as the directory listing reports it, or -1 when there is no such file.
long long FileSizeOrMinusOne(const std::filesystem::path& path);

}  // namespace zarvo
