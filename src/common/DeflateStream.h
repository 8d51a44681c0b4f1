// A raw Deflate stream made on a thread of its own while its input is still being produced:
// the producer hands over chunks and goes on; the thread deflates them (and passes each chunk
// to an optional tee first). The stream ends with a sync flush, so that other streams can
// follow it and the whole is still one standard Deflate stream, or is finished as the last.
// The CRC-32 of its input is kept for joining (CombineCrc). Producer: one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/ParallelDeflate.h"

namespace zarvo {

// How a stream is deflated: zlib at a level (zip tools' sizes), or ISA-L at its level 1-3
// (many times zlib's speed for somewhat larger output). Both make standard raw Deflate.
struct TDeflateMethod {
  enum TEngine { kZlib, kIsal };
  TEngine Engine = kZlib;
  int Level = 6;
};

class TDeflateStream {
 public:
  // out receives the compressed bytes, tee each chunk as given; both on the stream's thread.
  // At most maxQueued chunks wait; Write blocks beyond that, so memory stays bounded.
  TDeflateStream(TDeflateMethod method, TDeflateWrite out, TDeflateWrite tee = {}, size_t maxQueued = 4);
  ~TDeflateStream();  // without End: abandons the stream
  TDeflateStream(const TDeflateStream&) = delete;
  TDeflateStream& operator=(const TDeflateStream&) = delete;

  // Rethrows an error of the stream's thread.
  void Write(std::string chunk);
  // Waits for every chunk; the stream's size and CRC. Rethrows an error of its thread.
  TDeflateResult End(bool last);

 private:
  void Run();

  const TDeflateMethod FMethod;
  TDeflateWrite FOut, FTee;
  const size_t FMaxQueued;
  std::mutex FLock;
  std::condition_variable FCv;
  std::deque<std::string> FQueue;
  bool FEnding = false, FLast = false, FDone = false, FAbandon = false;
  std::exception_ptr FError;
  TDeflateResult FResult;
  std::thread FThread;
};

// The whole of a small input as one Deflate stream (sync-flushed unless last).
std::string DeflateBytes(std::string_view input, TDeflateMethod method, bool last);
// The CRC-32 of a followed by b, from their own CRCs and b's length.
uint32_t CombineCrc(uint32_t crcA, uint32_t crcB, uint64_t lengthB);
uint32_t Crc32(std::string_view bytes);
// The CRC-32 of what crc was computed over followed by bytes.
uint32_t ContinueCrc32(uint32_t crc, std::string_view bytes);

}  // namespace zarvo
