/*
 * Wraps OpenSSL's one-shot digest and HMAC-SHA256, returning raw digest bytes or turning them into
 * lower-case hex or base64 text.
 */
#include "common/Digests.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

#include "common/Base64.h"

namespace zarvo {

namespace {

// Returns the raw digest, with its length set by md: 32 bytes for SHA-256, 16 for MD5.
std::string Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) throw std::runtime_error("Digest failed");
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // HMAC signals failure with a null return.
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
            data.size(), out, &len))
    throw std::runtime_error("HMAC-SHA256 failed");
  return std::string(reinterpret_cast<char*>(out), len);
}

// Each byte becomes two digits, high nibble first: 0xA5 gives "a5".
std::string HexLower(std::string_view bytes) {
  static const char* hex = "0123456789abcdef";
  std::string r;
  r.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    r += hex[c >> 4];
    r += hex[c & 15];
  }
  return r;
}

std::string Sha256Hex(std::string_view data) { return HexLower(Digest(EVP_sha256(), data)); }

std::string ContentMD5(std::string_view content) { return Base64Encode(Digest(EVP_md5(), content)); }

}  // namespace zarvo
