// An exclusive lock on a file of a folder, held for the object's lifetime: one service per
// program folder. The lock file is created private (0600) and never through a link; the kernel
// drops the lock when the process ends, however it ends.
#pragma once

#include <filesystem>
#include <string>

namespace zarvo {

class TFolderLock {
 public:
  // Tries once, without waiting; Held() tells. Why() says what kept it (another holder, an error).
  explicit TFolderLock(const std::filesystem::path& file);
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  bool Held() const { return FHeld; }
  const std::string& Why() const { return FWhy; }

 private:
  int FFd = -1;
  bool FHeld = false;
  std::string FWhy;
};

}  // namespace zarvo
