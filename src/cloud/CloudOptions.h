// The two points in which the backup service and the configuration program use the cloud
// layer differently. Each program sets them once at start, before the first store exists;
// every thread may read them.
#pragma once

namespace zarvo {

struct TCloudOptions {
  // Backup service: a path naming "vevivuvi" or "dirorav" lists as a flat name prefix and
  // sends the backup's objects to the container's top level.
  bool FlatPrefixMode = false;
  // Configuration program: Azure uploads carry the MD5 digest of their content.
  bool UploadContentMd5 = false;

  static TCloudOptions BackupService() { return {true, false}; }
  static TCloudOptions ConfigProgram() { return {false, true}; }
};

void SetCloudOptions(const TCloudOptions& options);
TCloudOptions CloudOptions();

}  // namespace zarvo
