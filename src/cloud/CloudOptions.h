// The points in which the backup service and the configuration program use the cloud layer
// differently, and how both retry. They travel with the connection (TCloudConnectionInfo):
// each program chooses them where it builds its connection, and every client and store built
// over it reads them from there.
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

}  // namespace zarvo
