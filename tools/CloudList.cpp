// ZarvoCloudList: lists what the backup service uploaded (containers, or the blobs of one
// container) with the account and endpoint of a ZarvoSettings.ini. An operator's and the
// demo's look into the cloud; it changes nothing.
#include <iostream>

#include "backupset/SessaoNuvem.h"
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
    // The store's error lines say why a listing failed.
    bool erro = false;
    TSessaoNuvem sessao(settings, TCloudOptions{}, [&erro](const std::string& msg, TCloudLoggerType tipo) {
      if (tipo != cltError) return;
      erro = true;
      std::cerr << "ZarvoCloudList: " << msg << "\n";
    });
    if (argc == 1) {
      auto containers = sessao.Containers();
      if (erro) return 1;
      for (const auto& [chave, c] : *containers)
        if (c.FileType == cftContainer) std::cout << c.Name << "\n";
    } else {
      if (!sessao.Conecta()) throw std::runtime_error("no connection to the cloud");
      auto blobs = sessao.Store()->ListItems(argv[1], "");
      if (!blobs) return 1;
      for (const auto& b : *blobs) std::cout << b.Name << "  (" << b.Size << " bytes)\n";
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "ZarvoCloudList: " << e.what() << "\n";
    return 1;
  }
}
