// Raw Deflate of a stream on every core (the technique of pigz): the input is cut into blocks,
// each compressed on its own with the previous block's last 32 KiB as its dictionary and ended
// by a sync flush (the last one finished), and the results are written in input order — one
// standard Deflate stream any inflater reads. The CRC-32 of the whole input is combined from
// the blocks' own. At most a few blocks per thread are held at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zarvo {

struct TDeflateResult {
  uint64_t InputSize = 0;
  uint32_t Crc = 0;
};

// Fills buf with up to max bytes and returns how many; 0 at the end. Throws on a read error.
using TDeflateRead = std::function<size_t(char* buf, size_t max)>;
using TDeflateWrite = std::function<void(const char* data, size_t len)>;

inline constexpr size_t kDeflateBlock = 512 * 1024;

// threads 0: one per core. Errors of a block (or of read/write) escape after every worker ended.
TDeflateResult DeflateParallel(const TDeflateRead& read, const TDeflateWrite& write, int level, unsigned threads = 0,
                               size_t blockSize = kDeflateBlock);

}  // namespace zarvo
