// TFileSystem: the writes the programs' file helpers make, as one object that a test can
// replace — fail the N-th write with "No space left on device" — without root or a tmpfs. The
// real one is the kernel; TFileSystemWrapper forwards to another, for a test to change one call.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace zarvo {

class TFileSystem {
 public:
  virtual ~TFileSystem() = default;
  // As write(2): the bytes written, or -1 with errno set.
  virtual ssize_t Write(int fd, const void* data, size_t size) = 0;
  // As copy_file_range(2) from *pos of in to where out stands.
  virtual ssize_t CopyRange(int in, loff_t* pos, int out, size_t size) = 0;

  // The kernel's; stateless.
  static TFileSystem& Real();
};

class TFileSystemWrapper : public TFileSystem {
 public:
  explicit TFileSystemWrapper(TFileSystem& target) : FTarget(target) {}
  ssize_t Write(int fd, const void* data, size_t size) override { return FTarget.Write(fd, data, size); }
  ssize_t CopyRange(int in, loff_t* pos, int out, size_t size) override {
    return FTarget.CopyRange(in, pos, out, size);
  }

 private:
  TFileSystem& FTarget;
};

}  // namespace zarvo
