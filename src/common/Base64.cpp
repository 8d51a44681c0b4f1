/*
 * Base64 encoding and strict decoding over OpenSSL's block functions. The decoder strips blanks
 * and checks the alphabet, the length and the padding itself before decoding. It then trims the
 * zero bytes OpenSSL writes for padding.
 */
#include "common/Base64.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace zarvo {

std::string Base64Encode(std::string_view bytes) {
  // Four characters per started group of three bytes: 4 bytes give 8.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n);
  return out;
}

std::string Base64Decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
    if (!ok) throw std::invalid_argument("Invalid base64 text");
    clean += c;
  }
  if (clean.size() % 4 != 0) throw std::invalid_argument("Invalid base64 length");
  size_t pad = 0;
  while (pad < 2 && pad < clean.size() && clean[clean.size() - 1 - pad] == '=') ++pad;
  // An "=" anywhere before the trailing padding is refused.
  if (clean.find('=') < clean.size() - pad) throw std::invalid_argument("Invalid base64 padding");
  if (clean.empty()) return {};
  std::string out(clean.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) throw std::invalid_argument("Invalid base64 text");
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace zarvo
