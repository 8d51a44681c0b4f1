// ZarvoCloudList: lists what the backup service uploaded (containers, or the blobs of one
// container) with the account and endpoint of a ZarvoSettings.ini. An operator's and the
// demo's look into the cloud; it changes nothing.
#include <iostream>

#include "cloud/AzureBlobClient.h"
#include "platform/ProgramDir.h"
#include "platform/Settings.h"

int main(int argc, char** argv) {
  using namespace zarvo;
  if (argc > 2) {
    std::cerr << "usage: ZarvoCloudList [CONTAINER]   (settings: $ZARVO_PROGRAM_DIR/ZarvoSettings.ini)\n";
    return 2;
  }
  try {
    TSettings settings = TSettings::FromProgramDir();
    TAzureConnectionInfo conn;
    conn.AccountName = settings.CloudAccountName();
    conn.AccountKey = settings.CloudAccountKey();
    conn.Endpoint = settings.BlobEndpoint();
    conn.CAFile = settings.CAFile();
    TAzureBlobClient client(conn);
    TCloudResponseInfo info;
    if (argc == 1) {
      auto containers = client.ListContainers(info);
      if (!containers) throw std::runtime_error(info.StatusMessage);
      for (const auto& c : *containers) std::cout << c.Name << "\n";
    } else {
      auto blobs = client.ListBlobs(argv[1], {}, info);
      if (!blobs) throw std::runtime_error(info.StatusMessage);
      for (const auto& b : *blobs) {
        std::string size;
        for (const auto& p : b.Properties)
          if (p.rfind("Content-Length=", 0) == 0) size = p.substr(15);
        std::cout << b.Name << (size.empty() ? "" : "  (" + size + " bytes)") << "\n";
      }
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "ZarvoCloudList: " << e.what() << "\n";
    return 1;
  }
}
