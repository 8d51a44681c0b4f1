#include "firebird/FbkHeader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace zarvo {

namespace {

// Record kinds and attributes of the backup format that the header holds.
constexpr uint8_t kBackupRecord = 0;     // the backup program's record, first in the file
constexpr uint8_t kDatabaseRecord = 1;   // the database's record, after the physical one
constexpr uint8_t kPhysicalRecord = 14;  // the database's physical parameters
constexpr uint8_t kEndOfAttributes = 0;
constexpr uint8_t kAttFormat = 2;        // in the backup program's record
constexpr uint8_t kAttPageSize = 5;      // in the physical record
constexpr uint8_t kAttPageBuffers = 13;  // in the physical record, only when set
constexpr uint8_t kAttReadOnly = 15;     // in the physical record, only when set

// The server's own cache when the database sets none.
constexpr uint32_t kDefaultPageBuffers = 2048;

class TReader {
 public:
  explicit TReader(std::string_view b) : FBytes(b) {}
  bool Byte(uint8_t& v) {
    if (FPos >= FBytes.size()) return false;
    v = static_cast<uint8_t>(FBytes[FPos++]);
    return true;
  }
  // One record's attributes up to its end mark; each one to f(attribute, value).
  template <typename F>
  bool Attributes(F&& f) {
    for (;;) {
      uint8_t attribute, length;
      if (!Byte(attribute)) return false;
      if (attribute == kEndOfAttributes) return true;
      if (!Byte(length) || FBytes.size() - FPos < length) return false;
      if (!f(attribute, FBytes.substr(FPos, length))) return false;
      FPos += length;
    }
  }

 private:
  std::string_view FBytes;
  size_t FPos = 0;
};

bool Integer(std::string_view v, uint32_t& n) {
  if (v.size() != 4) return false;
  n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(v[static_cast<size_t>(i)]);
  return true;
}

}  // namespace

std::optional<TFbkHeader> ReadFbkHeader(std::string_view start) {
  TReader r(start);
  uint8_t record;
  if (!r.Byte(record) || record != kBackupRecord) return std::nullopt;
  uint32_t format = 0;
  if (!r.Attributes([&](uint8_t a, std::string_view v) { return a != kAttFormat || Integer(v, format); }))
    return std::nullopt;
  // The physical record came with format 6; every server in use writes 10 or later.
  if (format < 6 || !r.Byte(record) || record != kPhysicalRecord) return std::nullopt;
  TFbkHeader h;
  if (!r.Attributes([&](uint8_t a, std::string_view v) {
        if (a == kAttPageSize) return Integer(v, h.PageSize);
        if (a == kAttPageBuffers) return Integer(v, h.PageBuffers);
        if (a == kAttReadOnly) {
          uint32_t n = 0;
          if (!Integer(v, n)) return false;
          h.ReadOnly = n != 0;
        }
        return true;
      }))
    return std::nullopt;
  // Only a layout read right to the next record is trusted.
  if (!r.Byte(record) || record != kDatabaseRecord) return std::nullopt;
  const uint32_t p = h.PageSize;
  if (p < 1024 || p > 65536 || (p & (p - 1)) != 0 || h.PageBuffers > 0x7FFFFFFF) return std::nullopt;
  return h;
}

std::optional<TFbkHeader> ReadFbkHeaderFrom(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string start(kFbkHeaderBytes, '\0');
  const ssize_t n = ::pread(fd, start.data(), start.size(), 0);
  if (n <= 0) return std::nullopt;
  start.resize(static_cast<size_t>(n));
  return ReadFbkHeader(start);
}

uint32_t RestorePageBuffers(const TFbkHeader& header, uint64_t cacheBytes) {
  if (header.PageSize == 0 || header.ReadOnly) return 0;
  // The server restores small pages of old backups as 4 KiB ones.
  const uint64_t pages = cacheBytes / std::clamp<uint32_t>(header.PageSize, 4096, 16384);
  if (pages <= std::max(header.PageBuffers, kDefaultPageBuffers)) return 0;
  return static_cast<uint32_t>(pages);
}

uint64_t RestoreCacheBytes() {
  constexpr uint64_t kLargest = 128ull * 1024 * 1024;
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  unsigned long long kb = 0;
  while (std::getline(meminfo, line))
    if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kb) == 1) return std::min<uint64_t>(kLargest, kb * 1024 / 8);
  return kLargest;
}

}  // namespace zarvo
