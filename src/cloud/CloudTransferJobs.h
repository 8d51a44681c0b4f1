// The stores' transfer jobs: one file between a local path and one Azure blob or S3 object.
// Create registers the job with the connection's manager on the calling thread and starts
// its thread; the job then ends and destroys itself. The storage client and the populator
// are not owned: the populator waits for its jobs before it and its client go away.
#pragma once

#include <optional>
#include <string>

#include "cloud/AzureBlobClient.h"
#include "cloud/CloudTransfer.h"
#include "cloud/S3Client.h"

namespace zarvo {

class TAzureTransferJob : public TCloudTransferJob {
 public:
  static void Create(TAzureBlobClient& Service, TTransferJobType JobType, const std::string& FileName,
                     const std::string& ContainerName, const std::string& LocalFilePath, TCloudPopulator* Populator, TCloudTransferManager& Manager);
  // An upload of Source (a piece of a file or bytes) as FileName.
  static void CreateUpload(TAzureBlobClient& Service, const std::string& FileName, const std::string& ContainerName,
                           TUploadSource Source, TCloudPopulator* Populator, TCloudTransferManager& Manager);

 protected:
  TAzureTransferJob(TAzureBlobClient& Service, TTransferJobType JobType, const std::string& FileName,
                    const std::string& ContainerName, const std::string& LocalFilePath, TCloudPopulator* Populator,
                    TCloudTransferManager& Manager);
  void Execute() override;

 private:
  TAzureBlobClient& FService;
  std::optional<TUploadSource> FSource;  // none: the whole local file
};

class TAmazonTransferJob : public TCloudTransferJob {
 public:
  static void Create(TS3Client& Service, TTransferJobType JobType, const std::string& FileName,
                     const std::string& ContainerName, const std::string& LocalFilePath, TCloudPopulator* Populator, TCloudTransferManager& Manager);

 protected:
  TAmazonTransferJob(TS3Client& Service, TTransferJobType JobType, const std::string& FileName,
                     const std::string& ContainerName, const std::string& LocalFilePath, TCloudPopulator* Populator,
                     TCloudTransferManager& Manager);
  void Execute() override;

 private:
  TS3Client& FService;
};

}  // namespace zarvo
