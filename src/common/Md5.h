// MD5 digests as upper-case hexadecimal text (the configuration files' change detection), and
// of a file as raw bytes (the checks of downloads against what the stores keep).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zarvo {

std::string Md5Hex(std::string_view bytes);
// Digest of a file's whole content as upper-case hex text; throws when the file cannot be
// opened or read.
std::string HashArquivo(const std::filesystem::path& path);
// The same digest as its 16 raw bytes (for the stores' base64 and hex forms).
std::string Md5BrutoDoArquivo(const std::filesystem::path& path);
// The 16 raw bytes of the digest of size bytes of the file from offset; throws when the file
// cannot be read or ends before. aCadaBloco runs before each block read: whatever it throws ends
// the digest there (a stop while a large file is read).
std::string Md5BrutoDoTrecho(const std::filesystem::path& path, uint64_t offset, uint64_t size,
                             const std::function<void()>& aCadaBloco = {});

}  // namespace zarvo
