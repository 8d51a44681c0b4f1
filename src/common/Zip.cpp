#include "common/Zip.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "common/ParallelDeflate.h"
#include "platform/StopRequest.h"
#include "platform/TextFiles.h"

namespace zarvo {

namespace {

std::runtime_error ZipError(const std::string& what, const std::filesystem::path& p) {
  return std::runtime_error(what + " '" + p.string() + "'");
}

constexpr size_t kChunk = 1 << 20;
constexpr uint64_t kZip64Threshold = 0xFFFFFFFFull;

// An open archive for reading, closed with the object.
class TUnzip {
 public:
  explicit TUnzip(const std::filesystem::path& p) : FPath(p), FHandle(unzOpen64(p.c_str())) {
    if (!FHandle) throw ZipError("Cannot open the zip archive", p);
  }
  ~TUnzip() { unzClose(FHandle); }
  TUnzip(const TUnzip&) = delete;
  TUnzip& operator=(const TUnzip&) = delete;
  unzFile Handle() const { return FHandle; }

  TZipEntryInfo Current() const {
    unz_file_info64 fi{};
    char name[4096];
    if (unzGetCurrentFileInfo64(FHandle, &fi, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
      throw ZipError("Cannot read the zip directory of", FPath);
    TZipEntryInfo e;
    e.Name = name;
    e.Flag = static_cast<uint16_t>(fi.flag);
    e.Method = static_cast<int>(fi.compression_method);
    e.Size = fi.uncompressed_size;
    e.CompressedSize = fi.compressed_size;
    e.Time = {static_cast<int>(fi.tmu_date.tm_year), static_cast<int>(fi.tmu_date.tm_mon) + 1,
              static_cast<int>(fi.tmu_date.tm_mday), static_cast<int>(fi.tmu_date.tm_hour),
              static_cast<int>(fi.tmu_date.tm_min),  static_cast<int>(fi.tmu_date.tm_sec)};
    return e;
  }

  // Reads the named entry in chunks.
  void Read(const std::string& entryName, const std::function<void(const char*, size_t)>& sink) const {
    if (unzLocateFile(FHandle, entryName.c_str(), 1) != UNZ_OK)
      throw ZipError("No entry '" + entryName + "' in", FPath);
    uint64_t expected = Current().Size;
    if (unzOpenCurrentFile(FHandle) != UNZ_OK) throw ZipError("Cannot open the entry '" + entryName + "' of", FPath);
    std::vector<char> buf(kChunk);
    int n;
    uint64_t total = 0;
    while ((n = unzReadCurrentFile(FHandle, buf.data(), static_cast<unsigned>(buf.size()))) > 0) {
      sink(buf.data(), static_cast<size_t>(n));
      total += static_cast<uint64_t>(n);
    }
    // Closing checks the CRC, but only of an entry read to its full length.
    int closeRc = unzCloseCurrentFile(FHandle);
    if (n < 0 || closeRc != UNZ_OK || total != expected) throw ZipError("Corrupt entry '" + entryName + "' in", FPath);
  }

 private:
  std::filesystem::path FPath;
  unzFile FHandle;
};

}  // namespace

TZipWriter::TZipWriter(std::filesystem::path target) : FTarget(std::move(target)) {
  FTemp = FTarget;
  FTemp += ".tmp" + std::to_string(::getpid());
  FZip = zipOpen64(FTemp.c_str(), APPEND_STATUS_CREATE);
  if (!FZip) throw ZipError("Cannot create the zip archive", FTarget);
}

TZipWriter::~TZipWriter() {
  if (FZip) {
    zipClose(static_cast<zipFile>(FZip), nullptr);
    std::error_code ec;
    std::filesystem::remove(FTemp, ec);
  }
}

void TZipWriter::Open(const std::string& entryName, const TZipEntryOptions& opt, bool large, bool raw) {
  zip_fileinfo fi{};
  fi.tmz_date.tm_year = static_cast<uInt>(opt.Time.Year);
  fi.tmz_date.tm_mon = static_cast<uInt>(opt.Time.Month - 1);
  fi.tmz_date.tm_mday = static_cast<uInt>(opt.Time.Day);
  fi.tmz_date.tm_hour = static_cast<uInt>(opt.Time.Hour);
  fi.tmz_date.tm_min = static_cast<uInt>(opt.Time.Minute);
  fi.tmz_date.tm_sec = static_cast<uInt>(opt.Time.Second);
  int rc = zipOpenNewFileInZip4_64(static_cast<zipFile>(FZip), entryName.c_str(), &fi, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, opt.Level, raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                   nullptr, 0, 0, opt.Utf8Name ? 0x800 : 0, large ? 1 : 0);
  if (rc != ZIP_OK) throw ZipError("Cannot add '" + entryName + "' to", FTarget);
}

void TZipWriter::Write(const char* data, size_t len) {
  if (zipWriteInFileInZip(static_cast<zipFile>(FZip), data, static_cast<unsigned>(len)) != ZIP_OK)
    throw ZipError("Cannot write", FTarget);
}

void TZipWriter::CloseEntry() {
  if (zipCloseFileInZip(static_cast<zipFile>(FZip)) != ZIP_OK) throw ZipError("Cannot write", FTarget);
}

void TZipWriter::AddFile(const std::filesystem::path& source, const std::string& entryName,
                         const TZipEntryOptions& opt) {
  std::ifstream in(source, std::ios::binary);
  if (!in) throw ZipError("Cannot open", source);
  std::error_code ec;
  uint64_t size = std::filesystem::file_size(source, ec);
  // One Deflate stream made on every core, written as the entry's raw data.
  Open(entryName, opt, !ec && size >= kZip64Threshold, true);
  TDeflateResult r = DeflateParallel(
      [&](char* buf, size_t max) {
        // A stop of the program abandons the archive (the temporary file goes with the writer).
        ThrowIfStopRequested();
        in.read(buf, static_cast<std::streamsize>(max));
        if (in.bad()) throw ZipError("Cannot read", source);
        return static_cast<size_t>(in.gcount());
      },
      [&](const char* data, size_t len) {
        for (size_t off = 0; off < len; off += kChunk) Write(data + off, std::min(kChunk, len - off));
      },
      opt.Level);
  if (zipCloseFileInZipRaw64(static_cast<zipFile>(FZip), r.InputSize, r.Crc) != ZIP_OK)
    throw ZipError("Cannot write", FTarget);
}

void TZipWriter::AddDeflated(const std::function<size_t(char* buf, size_t max)>& read, uint64_t size, uint32_t crc,
                             const std::string& entryName, const TZipEntryOptions& opt) {
  Open(entryName, opt, size >= kZip64Threshold, true);
  std::vector<char> buf(kChunk);
  while (size_t n = read(buf.data(), buf.size())) Write(buf.data(), n);
  if (zipCloseFileInZipRaw64(static_cast<zipFile>(FZip), size, crc) != ZIP_OK) throw ZipError("Cannot write", FTarget);
}

void TZipWriter::AddBytes(const std::string& bytes, const std::string& entryName, const TZipEntryOptions& opt) {
  Open(entryName, opt, bytes.size() >= kZip64Threshold);
  for (size_t off = 0; off < bytes.size(); off += kChunk)
    Write(bytes.data() + off, std::min(kChunk, bytes.size() - off));
  CloseEntry();
}

void TZipWriter::Commit() {
  int rc = zipClose(static_cast<zipFile>(FZip), nullptr);
  FZip = nullptr;
  std::error_code ec;
  if (rc != ZIP_OK) {
    std::filesystem::remove(FTemp, ec);
    throw ZipError("Cannot write", FTarget);
  }
  try {
    SyncFile(FTemp);
  } catch (const std::exception&) {
    std::filesystem::remove(FTemp, ec);
    throw ZipError("Cannot write", FTarget);
  }
  std::filesystem::rename(FTemp, FTarget, ec);
  if (ec) {
    std::filesystem::remove(FTemp, ec);
    throw ZipError("Cannot replace", FTarget);
  }
  SyncFolderOf(FTarget);
}

std::vector<TZipEntryInfo> ListZip(const std::filesystem::path& archive) {
  TUnzip z(archive);
  std::vector<TZipEntryInfo> entries;
  int rc = unzGoToFirstFile(z.Handle());
  while (rc == UNZ_OK) {
    entries.push_back(z.Current());
    rc = unzGoToNextFile(z.Handle());
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) throw ZipError("Cannot read the zip directory of", archive);
  return entries;
}

std::string ReadZipEntry(const std::filesystem::path& archive, const std::string& entryName) {
  TUnzip z(archive);
  std::string out;
  z.Read(entryName, [&](const char* d, size_t n) { out.append(d, n); });
  return out;
}

void ExtractZipEntry(const std::filesystem::path& archive, const std::string& entryName,
                     const std::filesystem::path& target) {
  TUnzip z(archive);
  std::filesystem::path temp = target;
  temp += ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw ZipError("Cannot create", temp);
    try {
      z.Read(entryName, [&](const char* d, size_t n) {
        out.write(d, static_cast<std::streamsize>(n));
        if (!out) throw ZipError("Cannot write", temp);
      });
      out.close();
      if (!out) throw ZipError("Cannot write", temp);
    } catch (...) {
      std::error_code ec;
      out.close();
      std::filesystem::remove(temp, ec);
      throw;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    throw ZipError("Cannot replace", target);
  }
}

}  // namespace zarvo
