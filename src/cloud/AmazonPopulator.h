// TAmazonPopulator: the cloud store over Amazon S3. Buckets form the top level; virtual
// folders are key prefixes ending in "/". There is no root container: nothing is uploaded
// while no bucket is current. Same threading as every store (see TCloudPopulator).
#pragma once

#include <string>

#include "cloud/CloudPopulator.h"
#include "cloud/S3Client.h"

namespace zarvo {

class TAmazonPopulator : public TCloudPopulator {
 public:
  static constexpr const char* kFolderMarkerEnding = "_$folder$";

  // Conn must outlive the store.
  explicit TAmazonPopulator(TAmazonConnectionInfo& Conn);
  ~TAmazonPopulator() override;

  TCloudConnectionType GetCloudType() const override { return cctAmazon; }
  bool UploadFile(const TLocalFile& LocalFile, const std::string& BasePath) override;
  bool MonitorBackup(int Qtde) override;
  bool GetFileNow(const std::string& Container, const std::string& Name, const std::filesystem::path& Local,
                  std::string& Erro) override;
  bool DeleteFile(const TCloudFile& CloudFile) override;
  bool DownloadFile(const TCloudFile& CloudFile, const std::string& Directory) override;
  bool CreateContainer(const std::string& ContainerName) override;

  TAmazonConnectionInfo& Connection() const { return FConnection; }
  TS3Client& Service() { return FService; }

  // The listing behind GetCurrentFiles (non-recursive) and the downloads (recursive).
  void ListFiles(const std::string& Bucket, std::string Path, bool Recursive, TCloudFilesRef& Files) override;

 private:
  bool UploadOne(const std::string& LocalPath, const std::string& Name, const std::string& BasePath);

  TAmazonConnectionInfo& FConnection;
  TS3Client FService;
};

}  // namespace zarvo
