// What the first bytes of a backup file say of the database it holds: the page size, the page
// buffers the database sets (0: the server's default) and whether it comes back read-only. A
// restore reads them to run with a larger cache and then give the database its own setting back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zarvo {

struct TFbkHeader {
  uint32_t PageSize = 0;
  uint32_t PageBuffers = 0;
  bool ReadOnly = false;  // restored read-only: its header cannot be changed afterwards
};

// Bytes enough for the backup program's and the database's first records.
constexpr size_t kFbkHeaderBytes = 4096;

// nullopt when the bytes are not the start of a backup file of a known layout.
std::optional<TFbkHeader> ReadFbkHeader(std::string_view start);

// The same read from the start of a regular file open on fd (nullopt for anything else).
std::optional<TFbkHeader> ReadFbkHeaderFrom(int fd);

// Page buffers for the restore of a backup with this header: a cache of about cacheBytes, or 0
// (restore with the database's own setting) when that is no larger than what it already uses,
// or when the database comes back read-only.
uint32_t RestorePageBuffers(const TFbkHeader& header, uint64_t cacheBytes);

// The cache a restore on this computer may take: 128 MiB, less on a computer with little free
// memory (an eighth of what is available).
uint64_t RestoreCacheBytes();

}  // namespace zarvo
