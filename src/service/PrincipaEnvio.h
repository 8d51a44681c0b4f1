// TEnvioAzure: the cloud upload of one backup archive, owned by the engine — pieces of 4 MiB
// plus a manifest, at most three transfers pending. The new set is staged under other names
// first and published over last week's set only once it is complete in the cloud, so that a
// complete set (old, staged or new) exists at every moment. Main thread; its transfer jobs
// log through the engine's cloud logger.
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

// One file of an upload: its name and what it sends (a piece read from the archive by its
// transfer, or the manifest's text).
struct TParteEnvio {
  std::string Name;
  TUploadSource Source;
};

// The archive's cut: its pieces in order, then the manifest naming them.
struct TCorte {
  std::vector<TParteEnvio> Pecas;
  TParteEnvio Manifesto;
  // The archive as it was cut: the transfers read it as they go, so it must not change.
  uint64_t Tamanho = 0;
  std::filesystem::file_time_type Modificado{};
};

class TEnvioAzure {
 public:
  static constexpr uint64_t kTamanhoParte = 4194304;
  static constexpr uint64_t kMaxPartes = 65535;
  // Verification passes before an upload is given up (each waits for its re-uploads).
  static constexpr int kMaxPassesVerificacao = 5;
  // Where a set waits until it is complete: "<prefix><base>/<published name>". Two levels
  // down, so that neither the browser (manifests at most one level down) nor a run (which
  // looks at its own name only) takes it for a backup.
  static constexpr const char* kPrefixoPreparo = ".zarvo-staging/";

  // The run log and the logger belong to the engine and outlive this object.
  TEnvioAzure(const TSettings& settings, std::filesystem::path programDir, TRunLog& runLog, TCloudLogger& logger,
              std::chrono::milliseconds esperaUpload, std::chrono::milliseconds esperaOutras);

  // The upload of one archive (lower-case path) named nomeArq. True once the new set is
  // published; false (after logging why) when it could not be, last week's set left as it was.
  // Errors and a stop of the program escape to the caller.
  bool EnviaBackupAzure(const std::string& archive, const TBancoRow& row, const std::string& nomeArq);
  bool ConexaoAzure();
  void CarregaConexoes();
  bool UploadSelectedLocalFiles(const std::string& archive, const TBancoRow& row, const std::string& nomeArq);
  // The pieces of pieceSize bytes (the last one holds the rest, and is empty when the size is a
  // whole multiple) and the manifest's lines, each ended by CR LF. Nothing is written: each
  // transfer reads its piece from the archive.
  static TCorte DividePartes(const std::string& archive, uint64_t pieceSize);

  // A set staged by an interrupted run: published when it is complete and the published set
  // is not, removed otherwise. Needs ConexaoAzure. True when nothing was staged (the common
  // case, which then needs no second listing); false when it acted or could decide nothing.
  bool RecuperaEnvioPendente(const std::string& container, const std::string& base);
  // Every staged set of the container.
  void RecuperaEnviosPendentes(const std::string& container);

 private:
  // The lines of a small file of the container (a manifest); nullopt when it is not there.
  std::optional<std::vector<std::string>> LeManifesto(const std::string& container, const std::string& name);
  // The pieces named by a manifest all listed (manifest lines are relative to its folder).
  static bool Completo(const std::vector<std::string>& listing, const std::string& dir,
                       const std::vector<std::string>& lines);
  // Sends the files to the staged names and waits until the listing shows every one, sending
  // missing ones again; the names missing after the last pass come back.
  std::vector<std::string> EnviaEConfere(const std::string& container, const std::string& preparo,
                                         const std::string& publicado, const std::vector<TParteEnvio>& files);
  // Replaces the published set by the staged one (server-side copies) and removes the staged
  // names. Not cut by a stop: once begun it ends, so that nothing is left half-replaced.
  void Publica(const std::string& container, const std::string& preparo, const std::string& publicado,
               const std::string& base, const std::vector<std::string>& pieces, const std::string& manifest);
  void ApagaPreparo(const std::string& container, const std::string& preparo);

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
};

}  // namespace zarvo
