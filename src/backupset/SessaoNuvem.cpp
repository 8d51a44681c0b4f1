/*
 * Each Conecta builds a logger, a connection from the settings' account name and key, and a store
 * over that connection, and keeps the trio in FEstados. Store and Conexao answer for the newest
 * trio. Containers connects anew and loads the account's top level, and Arquivos lists one folder
 * through the current store. Both fill the one shared dictionary FCloudFiles.
 */
#include "backupset/SessaoNuvem.h"

namespace zarvo {

TSessaoNuvem::TSessaoNuvem(const TSettings& settings, const TCloudOptions& opcoes, TCloudLoggerHook hook)
    : FSettings(settings), FOpcoes(opcoes), FHook(std::move(hook)) {}

TSessaoNuvem::~TSessaoNuvem() {
  // Each store waits for its transfer jobs, whose log lines still come through the hook.
  FEstados.clear();
}

bool TSessaoNuvem::Conecta() {
  auto e = std::make_unique<TEstado>();
  e->Logger = std::make_unique<TCloudLogger>(FHook);
  e->Conexao = std::make_unique<TCloudConnection>(kConexaoNome, FSettings.CloudAccountName(),
                                                  FSettings.CloudAccountKey(), CloudTypeFromString("azure"),
                                                  TCloudEndpoints::FromSettings(FSettings), FOpcoes);
  TEstado& estado = *e;
  // The state is owned before the store is made, so a null result from CreatePopulator still keeps
  // its logger and connection, and Store() then returns that newest entry's null store.
  FEstados.push_back(std::move(e));
  // A new dictionary replaces the pointer: copies of the old shared pointer keep the old listing,
  // while the session's reference sees this one.
  FCloudFiles = std::make_shared<TCloudFileDictionary>();
  estado.Store = CreatePopulator(estado.Conexao.get());
  if (!estado.Store) return false;
  estado.Store->SetLogger(estado.Logger.get());
  return true;
}

TCloudPopulator* TSessaoNuvem::Store() const { return FEstados.empty() ? nullptr : FEstados.back()->Store.get(); }

TCloudConnection* TSessaoNuvem::Conexao() const {
  return FEstados.empty() ? nullptr : FEstados.back()->Conexao.get();
}

const TCloudFilesRef& TSessaoNuvem::Containers() {
  // When Conecta returns false the new empty dictionary made by Conecta is returned unfilled.
  if (Conecta() && Store()) Store()->LoadRootFiles(FCloudFiles);
  return FCloudFiles;
}

const TCloudFilesRef& TSessaoNuvem::Arquivos(const std::string& container, const std::string& path) {
  // Before any Conecta, Store() is null and the last listing comes back untouched.
  if (Store()) Store()->SetPath(container, path, FCloudFiles);
  return FCloudFiles;
}

}  // namespace zarvo
