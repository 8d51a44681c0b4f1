/*
 * Holds one process-wide TCloudOptions under a mutex; SetCloudOptions copies it in and
 * CloudOptions returns a copy.
 */
#include "cloud/CloudOptions.h"

#include <mutex>

namespace zarvo {

namespace {
std::mutex gLock;
TCloudOptions gOptions;
}  // namespace

void SetCloudOptions(const TCloudOptions& options) {
  std::lock_guard lock(gLock);
  gOptions = options;
}

TCloudOptions CloudOptions() {
  std::lock_guard lock(gLock);
  return gOptions;
}

}  // namespace zarvo
