// TAzureBlobClient: the Azure Blob service REST operations the Azure store and its transfer
// jobs need, signed with the account's Shared Key. Immutable after construction apart from
// the page size; any thread may call it (each request borrows its own transport).
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/CloudConnection.h"
#include "cloud/CloudResponseInfo.h"
#include "http/HttpTransport.h"

namespace zarvo {

struct TAzureContainerItem {
  std::string Name;
  bool IsRoot = false;  // the account's root container "$root"
};

enum TAzureBlobKind { abkBlock, abkPage, abkAppend, abkPrefix };

struct TAzureBlobItem {
  std::string Name;  // full blob name, or the prefix ending in "/"
  TAzureBlobKind Kind = abkBlock;
  std::vector<std::string> Properties;  // "Name=Value" lines, e.g. "Last-Modified=Mon, 01 Jan ..."
};

class TAzureBlobClient {
 public:
  static constexpr const char* kApiVersion = "2021-08-06";

  // Copies what it needs from Conn. Throws std::invalid_argument when the key is not base64.
  explicit TAzureBlobClient(const TAzureConnectionInfo& Conn);

  // Listings follow the continuation marker to the last page; nullopt when a page fails.
  std::optional<std::vector<TAzureContainerItem>> ListContainers(TCloudResponseInfo& Info);
  // Options: "prefix", "delimiter".
  std::optional<std::vector<TAzureBlobItem>> ListBlobs(const std::string& Container, const TCloudListOptions& Options,
                                                       TCloudResponseInfo& Info);
  bool CreateContainer(const std::string& Name, TCloudResponseInfo& Info);  // private access
  bool DeleteContainer(const std::string& Name, TCloudResponseInfo& Info);
  bool DeleteBlob(const std::string& Container, const std::string& Blob, TCloudResponseInfo& Info);
  // Block blob in one request; Headers are added as given (e.g. "x-ms-blob-content-md5").
  bool PutBlockBlob(const std::string& Container, const std::string& Blob, const std::string& Content,
                    const std::vector<THttpHeader>& Headers, TCloudResponseInfo& Info);
  // Server-side copy of a blob of the container onto another name in it; returns once the
  // copy is complete (a pending copy is polled until it ends or the wait runs out).
  bool CopyBlob(const std::string& Container, const std::string& Source, const std::string& Target,
                TCloudResponseInfo& Info);
  // Streams the blob into Target; Target is replaced only by a complete download.
  bool GetBlob(const std::string& Container, const std::string& Blob, const std::filesystem::path& Target,
               TCloudResponseInfo& Info);

  // Items per listing page (maxresults); 0 leaves it to the service.
  void SetPageSize(int n) { FPageSize = n; }
  // The connection's options, as they were when the client was made.
  const TCloudOptions& Options() const { return FOptions; }

 private:
  using TQuery = std::vector<std::pair<std::string, std::string>>;
  THttpResponse Send(const std::string& method, const std::string& resource, TQuery query,
                     std::vector<THttpHeader> headers, const std::string& body = {},
                     const std::filesystem::path& responseFile = {});
  std::string Sign(const std::string& method, const std::string& path, const TQuery& query,
                   const std::vector<THttpHeader>& headers, size_t bodySize) const;

  std::string FAccountName;
  std::string FKey;  // decoded account key
  TUrlParts FBase;
  TCloudOptions FOptions;
  // Chosen once: the connection's own (tests), otherwise a pool of curl clients.
  std::shared_ptr<THttpTransport> FTransport;
  std::atomic<int> FPageSize{0};
};

}  // namespace zarvo
