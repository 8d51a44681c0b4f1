/*
 * Listing helpers: the fixed zero date, and resetting a dictionary reference.
 */
#include "cloud/CloudFiles.h"

namespace zarvo {

TTimePoint CloudZeroDateTime() {
  // Built once, on the first call.
  static const TTimePoint zero = FromLocal(1899, 12, 30, 0, 0, 0);
  return zero;
}

void ResetCloudFiles(TCloudFilesRef& Files) {
  if (Files)
    Files->Clear();
  else
    Files = std::make_shared<TCloudFileDictionary>();
}

}  // namespace zarvo
