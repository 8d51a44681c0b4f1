// Small file helpers for tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zarvo::test {

// Binary mode writes the bytes without newline conversion, and the file is truncated first.
inline void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that cannot be opened yields an empty string.
inline std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ZARVO_SOURCE_DIR and ZARVO_BIN_DIR must be defined when compiling.
inline std::filesystem::path SourceDir() { return ZARVO_SOURCE_DIR; }
inline std::filesystem::path BinDir() { return ZARVO_BIN_DIR; }

}  // namespace zarvo::test
