/*
 * Turns input into raw Deflate through zlib or ISA-L behind one compressor interface, and provides
 * the CRC-32 helpers and a one-shot DeflateBytes. TDeflateStream shares a queue and flags under
 * FLock with its own thread. Write appends chunks and blocks while the queue is full. Run takes
 * chunks in order, tees each one, deflates it without a flush and adds it to the CRC and size. End
 * asks Run for the sync or finish flush and waits for FDone, and an exception on the thread is
 * kept in FError and rethrown by Write or End.
 */
#include "common/DeflateStream.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace zarvo {

namespace {

// kSync ends the output on a byte boundary so more Deflate data can follow it; kFinish closes the
// stream with its final block.
enum class TFlush { kNone, kSync, kFinish };

// One compressor for the life of a stream: chunks are deflated in order, each with what came
// before as its history.
class TCompressor {
 public:
  virtual ~TCompressor() = default;
  void Deflate(std::string_view in, TFlush flush, const TDeflateWrite& out) {
    // The engines count input in 32 bits.
    constexpr size_t kPedaco = size_t{1} << 30;
    while (in.size() > kPedaco) {
      DeflatePart(in.substr(0, kPedaco), TFlush::kNone, out);
      in.remove_prefix(kPedaco);
    }
    DeflatePart(in, flush, out);
  }

 protected:
  virtual void DeflatePart(std::string_view in, TFlush flush, const TDeflateWrite& out) = 0;
};

class TZlibCompressor : public TCompressor {
 public:
  explicit TZlibCompressor(int level) {
    if (deflateInit2(&FZ, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("Cannot start the compressor");
  }
  ~TZlibCompressor() override { deflateEnd(&FZ); }
  TZlibCompressor(const TZlibCompressor&) = delete;
  TZlibCompressor& operator=(const TZlibCompressor&) = delete;

 private:
  void DeflatePart(std::string_view in, TFlush flush, const TDeflateWrite& out) override {
    const int mode = flush == TFlush::kFinish ? Z_FINISH : flush == TFlush::kSync ? Z_SYNC_FLUSH : Z_NO_FLUSH;
    FZ.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    FZ.avail_in = static_cast<uInt>(in.size());
    char buf[64 * 1024];
    for (;;) {
      FZ.next_out = reinterpret_cast<Bytef*>(buf);
      FZ.avail_out = sizeof buf;
      int rc = deflate(&FZ, mode);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw std::runtime_error("Compression failed");
      size_t made = sizeof buf - FZ.avail_out;
      if (made > 0) out(buf, made);
      if (rc == Z_STREAM_END) break;
      // Done once the input is used up and the output had room left (the flush is complete).
      if (FZ.avail_in == 0 && FZ.avail_out > 0 && mode != Z_FINISH) break;
    }
  }

  z_stream FZ{};
};

class TIsalCompressor : public TCompressor {
 public:
  explicit TIsalCompressor(int level) {
    static const uint32_t kBuffer[] = {0, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT, ISAL_DEF_LVL3_DEFAULT};
    if (level < 1 || level > 3) throw std::invalid_argument("ISA-L levels are 1 to 3");
    isal_deflate_init(&FZ);
    FNivel = std::make_unique<uint8_t[]>(kBuffer[level]);
    FZ.level = static_cast<uint32_t>(level);
    FZ.level_buf = FNivel.get();
    FZ.level_buf_size = kBuffer[level];
    FZ.gzip_flag = IGZIP_DEFLATE;
  }

 private:
  void DeflatePart(std::string_view in, TFlush flush, const TDeflateWrite& out) override {
    FZ.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(in.data()));
    FZ.avail_in = static_cast<uint32_t>(in.size());
    // ISA-L has no separate finish flush: finishing is a sync flush with end_of_stream set, and
    // the loop below then runs until the engine's state reaches ZSTATE_END.
    FZ.flush = flush == TFlush::kNone ? NO_FLUSH : SYNC_FLUSH;
    FZ.end_of_stream = flush == TFlush::kFinish ? 1 : 0;
    uint8_t buf[64 * 1024];
    for (;;) {
      FZ.next_out = buf;
      FZ.avail_out = sizeof buf;
      if (isal_deflate(&FZ) != COMP_OK) throw std::runtime_error("Compression failed");
      size_t made = sizeof buf - FZ.avail_out;
      if (made > 0) out(reinterpret_cast<const char*>(buf), made);
      if (flush == TFlush::kFinish) {
        if (FZ.internal_state.state == ZSTATE_END) break;
      } else if (FZ.avail_in == 0 && FZ.avail_out > 0) {
        break;
      }
    }
  }

  isal_zstream FZ{};
  std::unique_ptr<uint8_t[]> FNivel;
};

std::unique_ptr<TCompressor> NovoCompressor(TDeflateMethod m) {
  if (m.Engine == TDeflateMethod::kIsal) return std::make_unique<TIsalCompressor>(m.Level);
  return std::make_unique<TZlibCompressor>(m.Level);
}

}  // namespace

uint32_t Crc32(std::string_view bytes) { return ContinueCrc32(0, bytes); }

uint32_t ContinueCrc32(uint32_t crc, std::string_view bytes) {
  // ISA-L's CRC runs several times faster than zlib's on these processors.
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

uint32_t CombineCrc(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
  return static_cast<uint32_t>(crc32_combine64(crcA, crcB, static_cast<z_off64_t>(lengthB)));
}

// A new compressor per call, so the input is deflated with no history from any other stream.
std::string DeflateBytes(std::string_view input, TDeflateMethod method, bool last) {
  std::string out;
  NovoCompressor(method)->Deflate(input, last ? TFlush::kFinish : TFlush::kSync,
                                  [&](const char* d, size_t n) { out.append(d, n); });
  return out;
}

// A maxQueued of 0 is raised to 1 so Write can always queue something. The thread is started in
// the body, after every member that Run reads exists.
TDeflateStream::TDeflateStream(TDeflateMethod method, TDeflateWrite out, TDeflateWrite tee, size_t maxQueued)
    : FMethod(method), FOut(std::move(out)), FTee(std::move(tee)), FMaxQueued(maxQueued ? maxQueued : 1) {
  FThread = std::thread([this] { Run(); });
}

TDeflateStream::~TDeflateStream() {
  {
    std::lock_guard lock(FLock);
    // Run checks FAbandon before the queue, so chunks still queued are dropped and no flush is
    // written.
    FAbandon = true;
  }
  FCv.notify_all();
  FThread.join();
}

void TDeflateStream::Write(std::string chunk) {
  if (chunk.empty()) return;
  std::unique_lock lock(FLock);
  // Also wakes on an error, so a failed thread does not leave the producer blocked on a full
  // queue.
  FCv.wait(lock, [&] { return FQueue.size() < FMaxQueued || FError; });
  if (FError) std::rethrow_exception(FError);
  FQueue.push_back(std::move(chunk));
  lock.unlock();
  FCv.notify_all();
}

TDeflateResult TDeflateStream::End(bool last) {
  std::unique_lock lock(FLock);
  // Run takes the ending branch only once the queue is empty, so every chunk written before End
  // precedes the final flush.
  FEnding = true;
  FLast = last;
  FCv.notify_all();
  FCv.wait(lock, [&] { return FDone; });
  if (FError) std::rethrow_exception(FError);
  return FResult;
}

void TDeflateStream::Run() {
  try {
    auto c = NovoCompressor(FMethod);
    uint32_t crc = 0;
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
      // Taking a chunk frees a queue slot, which may release a Write waiting on a full queue.
      FCv.notify_all();
      if (ending) {
        c->Deflate({}, last ? TFlush::kFinish : TFlush::kSync, FOut);
        break;
      }
      if (FTee) FTee(chunk.data(), chunk.size());
      // No flush between chunks, so matches may reach back across chunk boundaries and the output
      // stays one unbroken stream.
      c->Deflate(chunk, TFlush::kNone, FOut);
      crc = ContinueCrc32(crc, chunk);
      FResult.InputSize += chunk.size();
    }
    FResult.Crc = crc;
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
