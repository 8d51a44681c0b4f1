/*
 * Computes MD5 through OpenSSL's EVP interface, over bytes in memory or over a file range read in
 * 64 KiB blocks, and returns the digest raw or as upper-case hex.
 */
#include "common/Md5.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace zarvo {

namespace {
// Lets unique_ptr free the OpenSSL context on every exit path, including the throws below.
struct TMdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using TMdCtx = std::unique_ptr<EVP_MD_CTX, TMdCtxFree>;

TMdCtx NewMd5() {
  TMdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 unavailable");
  return ctx;
}

std::string FinishRaw(EVP_MD_CTX* ctx) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  return std::string(reinterpret_cast<const char*>(md), len);
}

// Two upper-case digits per byte: 0x0f gives "0F". buf holds the two digits and the terminating
// null.
std::string UpperHex(const std::string& raw) {
  std::string hex;
  char buf[3];
  for (unsigned char c : raw) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    hex += buf;
  }
  return hex;
}

std::string Finish(EVP_MD_CTX* ctx) { return UpperHex(FinishRaw(ctx)); }
}  // namespace

std::string Md5Hex(std::string_view bytes) {
  auto ctx = NewMd5();
  EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
  return Finish(ctx.get());
}

std::string HashArquivo(const std::filesystem::path& path) { return UpperHex(Md5BrutoDoArquivo(path)); }

std::string Md5BrutoDoArquivo(const std::filesystem::path& path) {
  std::error_code ec;
  // The size is read first, and the whole file is then digested as one range from offset 0.
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) throw std::runtime_error("Cannot open file \"" + path.string() + "\"");
  return Md5BrutoDoTrecho(path, 0, size);
}

std::string Md5BrutoDoTrecho(const std::filesystem::path& path, uint64_t offset, uint64_t size,
                             const std::function<void()>& aCadaBloco) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + path.string() + "\"");
  in.seekg(static_cast<std::streamoff>(offset));
  auto ctx = NewMd5();
  char buf[64 * 1024];
  while (size > 0) {
    if (aCadaBloco) aCadaBloco();
    const auto n = static_cast<std::streamsize>(std::min<uint64_t>(size, sizeof buf));
    in.read(buf, n);
    // A short read throws, so a range that runs past the file's end fails instead of digesting
    // fewer bytes.
    if (in.gcount() != n) throw std::runtime_error("Cannot read file \"" + path.string() + "\"");
    EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(n));
    size -= static_cast<uint64_t>(n);
  }
  return FinishRaw(ctx.get());
}

}  // namespace zarvo
