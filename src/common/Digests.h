// The digests that request signing and upload checks need (OpenSSL), beside the MD5 of the
// configuration files (Md5.h) and the one base64 codec (Base64.h).
#pragma once

#include <string>
#include <string_view>

namespace zarvo {

std::string HmacSha256(std::string_view key, std::string_view data);  // raw 32 bytes
std::string Sha256Hex(std::string_view data);                         // lower-case hex
std::string HexLower(std::string_view bytes);
// The 16-byte MD5 digest of the content, base64-encoded with padding (24 characters).
std::string ContentMD5(std::string_view content);

}  // namespace zarvo
