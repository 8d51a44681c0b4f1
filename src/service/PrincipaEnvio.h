// TEnvioAzure: the cloud upload of one backup archive, owned by the engine — pieces of 4 MiB
// plus a manifest, last week's upload of the same name deleted first, at most three transfers
// pending, a verification listing that sends missing pieces again. Main thread; its transfer
// jobs log through the engine's cloud logger.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud/CloudConnection.h"
#include "cloud/CloudFiles.h"
#include "cloud/CloudLogger.h"
#include "cloud/CloudPopulator.h"
#include "common/ConfigFile.h"
#include "platform/Settings.h"
#include "service/RunLog.h"

namespace zarvo {

class TEnvioAzure {
 public:
  static constexpr uint64_t kTamanhoParte = 4194304;
  static constexpr uint64_t kMaxPartes = 65535;
  // Verification passes before an upload is given up (each waits for its re-uploads).
  static constexpr int kMaxPassesVerificacao = 5;

  // The run log and the logger belong to the engine and outlive this object.
  TEnvioAzure(const TSettings& settings, std::filesystem::path programDir, TRunLog& runLog, TCloudLogger& logger,
              std::chrono::milliseconds esperaUpload, std::chrono::milliseconds esperaOutras);

  // The upload of one archive (lower-case path) named nomeArq; errors escape to the caller.
  void EnviaBackupAzure(const std::string& archive, const TBancoRow& row, const std::string& nomeArq);
  bool ConexaoAzure();
  void CarregaConexoes();
  void UploadSelectedLocalFiles(const std::string& archive, const TBancoRow& row, const std::string& nomeArq);
  void ApagaEnvioAnterior(const std::string& manifest);
  std::vector<TCloudFile> ArquivosDoManifesto(const std::vector<std::string>& lines);
  std::vector<TLocalFile> DividePartes(const std::string& archive, uint64_t pieceSize);
  void RegistraArquivoLocal(const std::string& path);

 private:
  const TSettings& FSettings;
  std::filesystem::path FProgramDir;
  TRunLog& FRunLog;
  TCloudLogger& FLogger;
  std::chrono::milliseconds FEsperaUpload;
  std::chrono::milliseconds FEsperaOutras;

  // Cloud state, rebuilt for every upload. The store goes before the connection it uses.
  std::map<std::string, std::unique_ptr<TCloudConnection>> FConnections;
  std::unique_ptr<TCloudPopulator> FPopulator;
  TCloudFilesRef FCloudFiles;
  std::map<std::string, TLocalFile> FLocalFiles;
};

}  // namespace zarvo
