// TAzurePopulator: the cloud store over Azure Blob Storage. Containers form the top level
// (the root container "$root" shows by its blobs beside them); virtual folders are blob-name
// prefixes ending in "/". Listings, creation and deletion run on the caller's thread;
// transfers run as jobs that use this store's blob client.
#pragma once

#include <string>
#include <vector>

#include "cloud/AzureBlobClient.h"
#include "cloud/CloudPopulator.h"

namespace zarvo {

class TAzurePopulator : public TCloudPopulator {
 public:
  static constexpr const char* kRootContainer = "$root";
  static constexpr const char* kRootKeyPrefix = "$root/";
  static constexpr long kConflict = 409;

  // Conn must outlive the store; its Protocol is set to "https".
  explicit TAzurePopulator(TAzureConnectionInfo& Conn);
  ~TAzurePopulator() override;

  TCloudConnectionType GetCloudType() const override { return cctAzure; }
  bool UploadFile(const TLocalFile& LocalFile, const std::string& BasePath) override;
  bool MonitorBackup(int Qtde) override;
  bool GetFileNow(const std::string& Container, const std::string& Name, const std::filesystem::path& Local,
                  std::string& Erro) override;
  bool DeleteFile(const TCloudFile& CloudFile) override;
  bool DownloadFile(const TCloudFile& CloudFile, const std::string& Directory) override;
  bool CreateContainer(const std::string& ContainerName) override;
  bool UploadAs(const TUploadSource& Source, const std::string& Container, const std::string& Name,
                const std::string& Shown) override;
  bool CopyFile(const std::string& Container, const std::string& Source, const std::string& Target) override;
  bool DeleteName(const std::string& Container, const std::string& Name) override;
  std::optional<std::vector<TItem>> ListItems(const std::string& Container, const std::string& Prefix) override;

  TAzureConnectionInfo& Connection() const { return FConnection; }
  TAzureBlobClient& Service() { return FService; }

  // The listing behind GetCurrentFiles (non-recursive) and the downloads (recursive).
  void ListFiles(const std::string& Container, std::string Path, bool Recursive, TCloudFilesRef& Files) override;

 private:
  static std::string ContainerOrRoot(const std::string& Container);
  bool IsAtRoot() const;
  bool UploadOne(const std::string& LocalPath, const std::string& Name, const std::string& BasePath);

  TAzureConnectionInfo& FConnection;
  TAzureBlobClient FService;
};

// The modification time in an item's "Last-Modified=<HTTP date>" property lines, read by
// fixed positions and shifted by -180 minutes; the last such line wins, and an item without
// one keeps Previous. Throws std::invalid_argument for a value that is not such a date.
TTimePoint AzureModificationTime(const std::vector<std::string>& Properties, TTimePoint Previous);

}  // namespace zarvo
