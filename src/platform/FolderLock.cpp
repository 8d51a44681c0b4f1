#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zarvo {

TFolderLock::TFolderLock(const std::filesystem::path& file) {
  FFd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (FFd < 0) {
    FWhy = "Cannot open " + file.string() + ": " + std::strerror(errno);
    return;
  }
  // The file is kept from start to start, so it cannot be created exclusively: one that is not
  // this program's own (a folder opened to others once) is not trusted to be the lock.
  struct stat st {};
  if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    FWhy = file.string() + " is not a regular file of this program's own that only it may write";
    return;
  }
  if (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
    FWhy = errno == EWOULDBLOCK ? "another ZarvoBackupService runs on this program folder (" + file.string() + ")"
                                : "Cannot lock " + file.string() + ": " + std::strerror(errno);
    return;
  }
  FHeld = true;
}

TFolderLock::~TFolderLock() {
  if (FFd >= 0) ::close(FFd);
}

}  // namespace zarvo
