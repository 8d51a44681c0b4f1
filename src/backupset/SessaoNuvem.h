// TSessaoNuvem: the programs' way into the cloud, without windows: the built-in connection
// from the settings, a store over it with a logger, and the listings the browser and
// ZarvoRestore show. Each Conecta makes a new store; earlier ones are kept until the session
// ends, since transfer jobs they started may still use them. One thread drives it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cloud/CloudConnection.h"
#include "cloud/CloudFiles.h"
#include "cloud/CloudLogger.h"
#include "cloud/CloudPopulator.h"
#include "platform/Settings.h"

namespace zarvo {

class TSessaoNuvem {
 public:
  static constexpr const char* kConexaoNome = "zarvobackupcloud";

  // hook receives the store's lines (any thread); opcoes go with every connection the session
  // makes. The settings outlive the session.
  TSessaoNuvem(const TSettings& settings, const TCloudOptions& opcoes, TCloudLoggerHook hook);
  ~TSessaoNuvem();
  TSessaoNuvem(const TSessaoNuvem&) = delete;
  TSessaoNuvem& operator=(const TSessaoNuvem&) = delete;

  // A new store over the built-in connection; false when none could be made.
  bool Conecta();
  // The current store and connection (none before Conecta).
  TCloudPopulator* Store() const;
  TCloudConnection* Conexao() const;
  // The account's containers (a new store first), or one folder of a container; the listing
  // is the session's one dictionary, refilled by each call.
  const TCloudFilesRef& Containers();
  const TCloudFilesRef& Arquivos(const std::string& container, const std::string& path);
  const TCloudFilesRef& Atual() const { return FCloudFiles; }

 private:
  struct TEstado {
    std::unique_ptr<TCloudLogger> Logger;
    std::unique_ptr<TCloudConnection> Conexao;
    std::unique_ptr<TCloudPopulator> Store;
  };
  const TSettings& FSettings;
  TCloudOptions FOpcoes;
  TCloudLoggerHook FHook;
  std::vector<std::unique_ptr<TEstado>> FEstados;
  TCloudFilesRef FCloudFiles = std::make_shared<TCloudFileDictionary>();
};

}  // namespace zarvo
