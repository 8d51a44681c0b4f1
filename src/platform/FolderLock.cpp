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
  struct stat st {};
  if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    FWhy = file.string() + " is not a regular file";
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
