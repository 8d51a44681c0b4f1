/*
 * Compresses a stream in parallel. DeflateParallel reads fixed-size blocks and hands each to a
 * TPool worker, which deflates it with zlib using the previous block's tail as a dictionary. The
 * results are then written back in input order. A TBloco is shared by the reader and one worker,
 * and its Pronto flag, set under the pool's lock, tells the reader that the block's output, CRC or
 * error is ready. Blocks in flight are capped at twice the thread count.
 */
#include "common/ParallelDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/DeflateStream.h"
#include "platform/StopRequest.h"

namespace zarvo {

namespace {

// Deflate's window is 32 KiB, so no earlier byte could be referenced.
constexpr size_t kDictionary = 32 * 1024;

struct TBloco {
  std::string Entrada;
  std::string Dicionario;  // the previous block's last 32 KiB
  bool Ultimo = false;
  std::string Saida;
  uint32_t Crc = 0;
  bool Pronto = false;
  std::exception_ptr Erro;
};

void Comprime(TBloco& b, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("Cannot start the compressor");
  struct TFim {
    z_stream& Z;
    ~TFim() { deflateEnd(&Z); }
  } fim{z};
  // Priming with the previous block's tail lets this block's matches reach into it, as one
  // sequential compressor would.
  if (!b.Dicionario.empty() && deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(b.Dicionario.data()),
                                                    static_cast<uInt>(b.Dicionario.size())) != Z_OK)
    throw std::runtime_error("Cannot prime the compressor");
  // deflateBound covers the compressed data; the extra 64 bytes leave room for the flush, and the
  // loop doubles the buffer if it still fills.
  b.Saida.resize(deflateBound(&z, b.Entrada.size()) + 64);
  z.next_in = reinterpret_cast<Bytef*>(b.Entrada.data());
  z.avail_in = static_cast<uInt>(b.Entrada.size());
  size_t escrito = 0;
  const int flush = b.Ultimo ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    if (escrito == b.Saida.size()) b.Saida.resize(b.Saida.size() * 2);
    z.next_out = reinterpret_cast<Bytef*>(b.Saida.data() + escrito);
    z.avail_out = static_cast<uInt>(b.Saida.size() - escrito);
    int rc = deflate(&z, flush);
    escrito = b.Saida.size() - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("Compression failed");
    // A sync flush is complete once the input is used up and room was left over.
    if (!b.Ultimo && z.avail_in == 0 && z.avail_out > 0) break;
  }
  b.Saida.resize(escrito);
  // Each block's CRC covers only its own input; the reader combines them in order.
  b.Crc = Crc32(b.Entrada);
}

// The workers and the queue of blocks waiting for one; every worker ends with the pool.
class TPool {
 public:
  TPool(unsigned n, int level) : FLevel(level) {
    for (unsigned i = 0; i < n; ++i) FThreads.emplace_back([this] { Trabalha(); });
  }
  ~TPool() {
    {
      std::lock_guard lock(FLock);
      FFim = true;
    }
    FCv.notify_all();
    for (auto& t : FThreads) t.join();
  }
  TPool(const TPool&) = delete;
  TPool& operator=(const TPool&) = delete;

  void Entrega(std::shared_ptr<TBloco> b) {
    {
      std::lock_guard lock(FLock);
      FFila.push_back(std::move(b));
    }
    FCv.notify_one();
  }
  void Espera(TBloco& b) {
    std::unique_lock lock(FLock);
    FPronto.wait(lock, [&] { return b.Pronto; });
  }

 private:
  void Trabalha() {
    for (;;) {
      std::shared_ptr<TBloco> b;
      {
        std::unique_lock lock(FLock);
        FCv.wait(lock, [&] { return FFim || !FFila.empty(); });
        // The queue is checked before FFim, so a pool being destroyed still compresses every block
        // already handed in before its workers return.
        if (FFila.empty()) return;
        b = std::move(FFila.front());
        FFila.pop_front();
      }
      try {
        Comprime(*b, FLevel);
      } catch (...) {
        // The error stays with the block and is rethrown by the reader when that block's turn
        // comes.
        b->Erro = std::current_exception();
      }
      {
        std::lock_guard lock(FLock);
        b->Pronto = true;
      }
      FPronto.notify_all();
    }
  }

  int FLevel;
  std::mutex FLock;
  std::condition_variable FCv, FPronto;
  std::deque<std::shared_ptr<TBloco>> FFila;
  bool FFim = false;
  std::vector<std::thread> FThreads;
};

}  // namespace

TDeflateResult DeflateParallel(const TDeflateRead& read, const TDeflateWrite& write, int level, unsigned threads,
                               size_t blockSize) {
  // hardware_concurrency may return 0, hence the floor of one thread.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const size_t maxEmVoo = 2 * threads;
  TPool pool(threads, level);
  std::deque<std::shared_ptr<TBloco>> emVoo;
  TDeflateResult r;
  // Waits for the oldest block, not whichever finishes first, so output keeps input order; its CRC
  // is folded in with the block's length.
  auto escreveMaisAntigo = [&] {
    auto b = emVoo.front();
    emVoo.pop_front();
    pool.Espera(*b);
    if (b->Erro) std::rethrow_exception(b->Erro);
    write(b->Saida.data(), b->Saida.size());
    r.Crc = static_cast<uint32_t>(crc32_combine(r.Crc, b->Crc, static_cast<z_off_t>(b->Entrada.size())));
    r.InputSize += b->Entrada.size();
  };
  auto le = [&] {
    std::string bloco(blockSize, '\0');
    size_t n = 0;
    // read may return less than asked, so it is called until the block is full or it returns 0; a
    // block shorter than blockSize means the input ended.
    while (n < blockSize) {
      size_t k = read(bloco.data() + n, blockSize - n);
      if (k == 0) break;
      n += k;
    }
    bloco.resize(n);
    return bloco;
  };
  // One block read ahead: a block is the last one when nothing follows it. The dictionary of
  // each block is the previous block's tail.
  std::string atual = le(), dicionario;
  for (;;) {
    ThrowIfStopRequested();
    // A short current block already hit the end, so nothing more is read. Empty input yields one
    // empty last block, which finishes a valid stream.
    std::string proximo = atual.size() < blockSize ? std::string() : le();
    auto b = std::make_shared<TBloco>();
    b->Ultimo = proximo.empty();
    b->Dicionario = std::move(dicionario);
    dicionario = atual.size() > kDictionary ? atual.substr(atual.size() - kDictionary) : atual;
    b->Entrada = std::move(atual);
    emVoo.push_back(b);
    pool.Entrega(b);
    while (emVoo.size() >= maxEmVoo) escreveMaisAntigo();
    if (b->Ultimo) break;
    atual = std::move(proximo);
  }
  while (!emVoo.empty()) escreveMaisAntigo();
  return r;
}

}  // namespace zarvo
