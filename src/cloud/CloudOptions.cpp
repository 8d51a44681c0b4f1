#include "cloud/CloudOptions.h"

#include <atomic>

namespace zarvo {

namespace {
std::atomic<bool> gFlatPrefixMode{false};
std::atomic<bool> gUploadContentMd5{false};
}  // namespace

void SetCloudOptions(const TCloudOptions& options) {
  gFlatPrefixMode = options.FlatPrefixMode;
  gUploadContentMd5 = options.UploadContentMd5;
}

TCloudOptions CloudOptions() { return {gFlatPrefixMode, gUploadContentMd5}; }

}  // namespace zarvo
