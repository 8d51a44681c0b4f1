#include "common/DeflateStream.h"

#include <zlib.h>

#include <stdexcept>

namespace zarvo {

namespace {

// One z_stream for the life of the stream: chunks are deflated in order, each with what
// came before as its history.
class TCompressor {
 public:
  explicit TCompressor(int level) {
    if (deflateInit2(&FZ, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("Cannot start the compressor");
  }
  ~TCompressor() { deflateEnd(&FZ); }
  TCompressor(const TCompressor&) = delete;
  TCompressor& operator=(const TCompressor&) = delete;

  // flush: Z_NO_FLUSH, Z_SYNC_FLUSH or Z_FINISH.
  void Deflate(std::string_view in, int flush, const TDeflateWrite& out) {
    FZ.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    FZ.avail_in = static_cast<uInt>(in.size());
    char buf[64 * 1024];
    for (;;) {
      FZ.next_out = reinterpret_cast<Bytef*>(buf);
      FZ.avail_out = sizeof buf;
      int rc = deflate(&FZ, flush);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw std::runtime_error("Compression failed");
      size_t made = sizeof buf - FZ.avail_out;
      if (made > 0) out(buf, made);
      if (rc == Z_STREAM_END) break;
      // Done once the input is used up and the output had room left (the flush is complete).
      if (FZ.avail_in == 0 && FZ.avail_out > 0 && flush != Z_FINISH) break;
    }
  }

 private:
  z_stream FZ{};
};

}  // namespace

uint32_t Crc32(std::string_view bytes) {
  uLong c = crc32(0, nullptr, 0);
  for (size_t off = 0; off < bytes.size();) {
    uInt n = static_cast<uInt>(std::min<size_t>(bytes.size() - off, 1u << 30));
    c = crc32(c, reinterpret_cast<const Bytef*>(bytes.data() + off), n);
    off += n;
  }
  return static_cast<uint32_t>(c);
}

uint32_t CombineCrc(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
  return static_cast<uint32_t>(crc32_combine64(crcA, crcB, static_cast<z_off64_t>(lengthB)));
}

std::string DeflateBytes(std::string_view input, int level, bool last) {
  std::string out;
  TCompressor c(level);
  c.Deflate(input, last ? Z_FINISH : Z_SYNC_FLUSH, [&](const char* d, size_t n) { out.append(d, n); });
  return out;
}

TDeflateStream::TDeflateStream(int level, TDeflateWrite out, TDeflateWrite tee, size_t maxQueued)
    : FLevel(level), FOut(std::move(out)), FTee(std::move(tee)), FMaxQueued(maxQueued ? maxQueued : 1) {
  FThread = std::thread([this] { Run(); });
}

TDeflateStream::~TDeflateStream() {
  {
    std::lock_guard lock(FLock);
    FAbandon = true;
  }
  FCv.notify_all();
  FThread.join();
}

void TDeflateStream::Write(std::string chunk) {
  if (chunk.empty()) return;
  std::unique_lock lock(FLock);
  FCv.wait(lock, [&] { return FQueue.size() < FMaxQueued || FError; });
  if (FError) std::rethrow_exception(FError);
  FQueue.push_back(std::move(chunk));
  lock.unlock();
  FCv.notify_all();
}

TDeflateResult TDeflateStream::End(bool last) {
  std::unique_lock lock(FLock);
  FEnding = true;
  FLast = last;
  FCv.notify_all();
  FCv.wait(lock, [&] { return FDone; });
  if (FError) std::rethrow_exception(FError);
  return FResult;
}

void TDeflateStream::Run() {
  try {
    TCompressor c(FLevel);
    uLong crc = crc32(0, nullptr, 0);
    for (;;) {
      std::string chunk;
      bool ending = false, last = false;
      {
        std::unique_lock lock(FLock);
        FCv.wait(lock, [&] { return !FQueue.empty() || FEnding || FAbandon; });
        if (FAbandon) break;
        if (!FQueue.empty()) {
          chunk = std::move(FQueue.front());
          FQueue.pop_front();
        } else {
          ending = true;
          last = FLast;
        }
      }
      FCv.notify_all();
      if (ending) {
        c.Deflate({}, last ? Z_FINISH : Z_SYNC_FLUSH, FOut);
        break;
      }
      if (FTee) FTee(chunk.data(), chunk.size());
      c.Deflate(chunk, Z_NO_FLUSH, FOut);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
      FResult.InputSize += chunk.size();
    }
    FResult.Crc = static_cast<uint32_t>(crc);
  } catch (...) {
    std::lock_guard lock(FLock);
    FError = std::current_exception();
  }
  {
    std::lock_guard lock(FLock);
    FDone = true;
  }
  FCv.notify_all();
}

}  // namespace zarvo
