// Whole-file reads and writes. Rewrites go through a temporary file in the same folder and a
// rename, so that a reader (another of our processes) never sees a half-written file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zarvo {

// The whole content of a file; throws std::runtime_error naming the file when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

// Replaces the file's content with bytes (temp file + fsync + rename + fsync of the folder).
// Throws on failure and leaves no temporary file behind.
void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// Flushes a written file to the disk before it is published (renamed or handed on); throws
// naming the file when the disk refuses it.
void SyncFile(const std::filesystem::path& path);
// Flushes a folder's entries (after a rename into it); best effort.
void SyncFolderOf(const std::filesystem::path& path);

// Copies a file into a new one (replaced if it exists) and flushes it to the disk; throws
// with the system's reason (a full disk says so) and leaves no partial target behind.
void CopyFileSynced(const std::filesystem::path& from, const std::filesystem::path& to);

// Size in bytes as the directory listing reports it, or -1 when there is no such file.
long long FileSizeOrMinusOne(const std::filesystem::path& path);

}  // namespace zarvo
