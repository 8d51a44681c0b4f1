// One cloud account (TCloudConnection) and the connection-info objects that the storage
// clients are built over. The host owns the connection; the connection owns its info, the
// options its clients follow and the manager of the transfer jobs its stores start.
#pragma once

#include <memory>
#include <string>

#include "cloud/CloudFiles.h"
#include "cloud/CloudOptions.h"
#include "cloud/CloudTransfer.h"
#include "http/HttpTransport.h"

namespace zarvo {

class TSettings;

// Where the services are reached; empty fields mean the public cloud's defaults.
struct TCloudEndpoints {
  std::string BlobEndpoint;  // Azure blob service base URL
  std::string S3Endpoint;    // S3 base URL: path-style addressing when set
  std::string S3Region = "us-east-1";
  std::string CAFile;  // extra CA bundle

  static TCloudEndpoints FromSettings(const TSettings& settings);
};

// What a storage client needs to reach and sign for one account. AccountKey is a secret:
// it is never logged or put into an error text.
class TCloudConnectionInfo {
 public:
  virtual ~TCloudConnectionInfo() = default;
  std::string AccountName;
  std::string AccountKey;
  std::string Protocol = "https";
  std::string Endpoint;  // empty = the public service for AccountName
  std::string Region;
  std::string CAFile;
  // How requests travel; none: the curl pool of each client (tests put a fake here).
  std::shared_ptr<THttpTransport> Transport;
  // What the program asks of every client and store over this account.
  TCloudOptions Options;
  // The jobs of this account's stores: their count throttles uploads and bounds the waits.
  std::shared_ptr<TCloudTransferManager> Transfers = std::make_shared<TCloudTransferManager>();
};

class TAzureConnectionInfo : public TCloudConnectionInfo {
 public:
  // The blob service's base URL without a trailing "/".
  std::string BlobEndpoint() const;
};

class TAmazonConnectionInfo : public TCloudConnectionInfo {
 public:
  std::string SigningRegion() const { return Region.empty() ? "us-east-1" : Region; }
};

class TCloudConnection {
 public:
  TCloudConnection(std::string DisplayName, const std::string& AccountName, const std::string& AccountPass,
                   TCloudConnectionType CloudType, const TCloudEndpoints& Endpoints = {},
                   const TCloudOptions& Options = {});
  TCloudConnection(const TCloudConnection&) = delete;
  TCloudConnection& operator=(const TCloudConnection&) = delete;

  TCloudConnectionType CloudType() const { return FCloudType; }
  const std::string& DisplayName() const { return FDisplayName; }
  TCloudConnectionInfo& Connection() const { return *FConnection; }

 private:
  TCloudConnectionType FCloudType;
  std::string FDisplayName;
  std::unique_ptr<TCloudConnectionInfo> FConnection;
};

// "Amazon" (any case) is cctAmazon; any other text, "Azure" included, is cctAzure.
TCloudConnectionType CloudTypeFromString(const std::string& text);

}  // namespace zarvo
