// The points in which the backup service and the configuration program use the cloud layer
// differently, and how both retry. Each program sets them once at start, before the first
// store exists; every thread may read them.
#pragma once

#include "http/HttpRetry.h"

namespace zarvo {

struct TCloudOptions {
  // Backup service: a path naming "vevivuvi" or "dirorav" lists as a flat name prefix and
  // sends the backup's objects to the container's top level.
  bool FlatPrefixMode = false;
  // Uploads carry the MD5 digest of their content, which the store checks and keeps.
  bool UploadContentMd5 = false;
  // Requests that failed in a way that may pass are tried again.
  THttpRetryPolicy Retry{};

  static TCloudOptions BackupService() { return {true, true, {}}; }
  static TCloudOptions ConfigProgram() { return {false, true, {}}; }
};

void SetCloudOptions(const TCloudOptions& options);
TCloudOptions CloudOptions();

}  // namespace zarvo
