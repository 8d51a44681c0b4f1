// Zip archives with Deflate entries (minizip over zlib): the backup archives, the Malote
// archive and the archives downloaded for a restore. A new archive is written beside its
// target and renamed into place when complete, so a failed packing never leaves a partial
// archive (nor destroys the one that was there).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zarvo {

struct TZipTime {
  int Year = 1980, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
  bool operator==(const TZipTime&) const = default;
};

struct TZipEntryOptions {
  TZipTime Time;
  bool Utf8Name = false;  // general-purpose bit 11
  int Level = 6;          // zlib's default level
};

class TZipWriter {
 public:
  // Starts a new archive that replaces target when Commit succeeds. Throws on failure.
  explicit TZipWriter(std::filesystem::path target);
  ~TZipWriter();  // without Commit: removes the unfinished archive
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  void AddFile(const std::filesystem::path& source, const std::string& entryName, const TZipEntryOptions& opt);
  void AddBytes(const std::string& bytes, const std::string& entryName, const TZipEntryOptions& opt);
  // An entry whose Deflate stream was made elsewhere: read gives its compressed bytes (0 at the
  // end); size and crc are those of the uncompressed content.
  void AddDeflated(const std::function<size_t(char* buf, size_t max)>& read, uint64_t size, uint32_t crc,
                   const std::string& entryName, const TZipEntryOptions& opt);
  // Closes the archive and moves it into place.
  void Commit();

 private:
  // raw: the caller writes the Deflate stream itself and closes with its size and CRC.
  void Open(const std::string& entryName, const TZipEntryOptions& opt, bool large, bool raw = false);
  void Write(const char* data, size_t len);
  void CloseEntry();

  std::filesystem::path FTarget, FTemp;
  int FFd = -1;
  void* FZip = nullptr;
};

struct TZipEntryInfo {
  std::string Name;
  uint16_t Flag = 0;
  int Method = 0;
  uint64_t Size = 0;
  uint64_t CompressedSize = 0;
  TZipTime Time;
};

std::vector<TZipEntryInfo> ListZip(const std::filesystem::path& archive);
std::string ReadZipEntry(const std::filesystem::path& archive, const std::string& entryName);
// Extracts one entry into a file (0600, written beside it under a new name and renamed when
// complete). Refused before anything is written when the folder has less room than the entry
// declares; an entry that yields more than it declares is cut off as corrupt.
void ExtractZipEntry(const std::filesystem::path& archive, const std::string& entryName,
                     const std::filesystem::path& target);

}  // namespace zarvo
