/*
 * Fills the connection-info objects for one account. Endpoints are read from the settings, and
 * TCloudConnection builds an Azure or Amazon info from them, the credentials and the options.
 */
#include "cloud/CloudConnection.h"

#include "common/Text.h"
#include "platform/Settings.h"

namespace zarvo {

TCloudEndpoints TCloudEndpoints::FromSettings(const TSettings& settings) {
  TCloudEndpoints e;
  e.BlobEndpoint = settings.BlobEndpoint();
  e.S3Endpoint = settings.S3Endpoint();
  e.S3Region = settings.S3Region();
  e.CAFile = settings.CAFile();
  return e;
}

std::string TAzureConnectionInfo::BlobEndpoint() const {
  std::string e = Endpoint.empty() ? Protocol + "://" + AccountName + ".blob.core.windows.net" : Endpoint;
  while (!e.empty() && e.back() == '/') e.pop_back();
  return e;
}

TCloudConnection::TCloudConnection(std::string DisplayName, const std::string& AccountName,
                                   const std::string& AccountPass, TCloudConnectionType CloudType,
                                   const TCloudEndpoints& Endpoints, const TCloudOptions& Options)
    : FCloudType(CloudType), FDisplayName(std::move(DisplayName)) {
  // Any type other than cctAzure gets Amazon info with the S3 endpoint and region.
  if (CloudType == cctAzure) {
    FConnection = std::make_unique<TAzureConnectionInfo>();
    FConnection->Endpoint = Endpoints.BlobEndpoint;
  } else {
    FConnection = std::make_unique<TAmazonConnectionInfo>();
    FConnection->Endpoint = Endpoints.S3Endpoint;
    FConnection->Region = Endpoints.S3Region;
  }
  FConnection->AccountName = AccountName;
  FConnection->AccountKey = AccountPass;
  FConnection->Protocol = "https";
  FConnection->CAFile = Endpoints.CAFile;
  FConnection->Options = Options;
}

TCloudConnectionType CloudTypeFromString(const std::string& text) {
  return SameText(text, "Amazon") ? cctAmazon : cctAzure;
}

}  // namespace zarvo
