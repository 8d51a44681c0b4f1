// TS3Client: the Amazon S3 REST operations the Amazon store and its transfer jobs need,
// signed with Signature Version 4. Path-style addressing when an endpoint is set, the
// public virtual-hosted endpoints otherwise. Any thread may call it.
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

struct TS3Object {
  std::string Key;
  bool IsDeleteMarker = false;
};

struct TS3BucketListing {
  std::optional<std::vector<std::string>> CommonPrefixes;  // absent when the answer has none
  std::vector<TS3Object> Objects;
};

class TS3Client {
 public:
  // AccountName is the access key id, AccountKey the secret access key.
  explicit TS3Client(const TAmazonConnectionInfo& Conn);

  std::optional<std::vector<std::string>> ListBuckets(TCloudResponseInfo& Info);
  // Options: "prefix", "delimiter". Follows the listing marker to the last page.
  std::optional<TS3BucketListing> GetBucket(const std::string& Bucket, const TCloudListOptions& Options,
                                            TCloudResponseInfo& Info);
  bool CreateBucket(const std::string& Bucket, TCloudResponseInfo& Info);
  bool DeleteBucket(const std::string& Bucket);
  bool DeleteObject(const std::string& Bucket, const std::string& Key, TCloudResponseInfo& Info);
  bool UploadObject(const std::string& Bucket, const std::string& Key, const std::string& Content,
                    TCloudResponseInfo& Info);
  // Streams the object into Target; Target is replaced only by a complete download.
  bool GetObject(const std::string& Bucket, const std::string& Key, const std::filesystem::path& Target,
                 TCloudResponseInfo& Info);

  // The Signature Version 4 "Authorization" value of a request that signs host,
  // x-amz-content-sha256 and x-amz-date; path and query already URI-encoded.
  static std::string Authorization(const std::string& accessKey, const std::string& secretKey,
                                   const std::string& region, const std::string& method, const std::string& host,
                                   const std::string& path, const std::string& canonicalQuery,
                                   const std::string& payloadHash, const std::string& amzDate);

  // Keys per listing page (max-keys); 0 leaves it to the service.
  void SetPageSize(int n) { FPageSize = n; }
  // The connection's options, as they were when the client was made.
  const TCloudOptions& Options() const { return FOptions; }

 private:
  using TQuery = std::vector<std::pair<std::string, std::string>>;
  THttpResponse Send(const std::string& method, const std::string& bucket, const std::string& key, const TQuery& query,
                     std::vector<THttpHeader> headers, const std::string& body = {},
                     const std::filesystem::path& responseFile = {});

  std::string FAccessKey, FSecretKey, FRegion;
  std::string FEndpoint;  // empty: the public service
  std::string FProtocol;
  TCloudOptions FOptions;
  // Chosen once: the connection's own (tests), otherwise a pool of curl clients.
  std::shared_ptr<THttpTransport> FTransport;
  std::atomic<int> FPageSize{0};
};

}  // namespace zarvo
