// TEnvioAzure: the cloud upload of one backup archive, owned by the engine — pieces of 4 MiB
// plus a manifest, at most three transfers pending. The new set is staged under other names
// first, with a record of what it must be, and published over last week's set only once it is
// proven complete in the cloud, so that a complete set (old, staged or new) exists at every
// moment. Main thread; its transfer jobs log through the engine's cloud logger.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backupset/ConjuntoBackup.h"
#include "backupset/PreparoConjunto.h"
#include "backupset/PublicacaoConjunto.h"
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
  static constexpr uint64_t kTamanhoParte = zarvo::kTamanhoParte;
  static constexpr uint64_t kMaxPartes = zarvo::kMaxPartes;
  static constexpr int kMaxPassesVerificacao = TPreparoConjunto::kMaxPassesVerificacao;
  // Where a set waits until it is complete, and its record (see TPublicacaoConjunto).
  static constexpr const char* kPrefixoPreparo = zarvo::kPrefixoPreparo;
  static constexpr const char* kExtRegistro = zarvo::kExtRegistro;
  // The containers this service staged in, so that a start finds what a kill left even where
  // the contract is only known at run time.
  static constexpr const char* kArquivoConteineres = "EnviosEmPreparo.lst";
  using EDesfecho = zarvo::EDesfecho;

  struct TOpcoes {
    std::chrono::milliseconds EsperaUpload{5000};
    std::chrono::milliseconds EsperaOutras{1000};
    // Another service's staged set older than this is an orphan this one may settle.
    std::chrono::seconds IdadeOrfao{std::chrono::hours(24)};
    // The first wait before a failed publication is tried again; it doubles up to the limit.
    std::chrono::milliseconds EsperaRepublicacao{std::chrono::seconds(30)};
    std::chrono::milliseconds EsperaRepublicacaoMaxima{std::chrono::minutes(5)};
    // How the service's connection lists, uploads and retries.
    TCloudOptions Nuvem = TCloudOptions::BackupService();
  };

  // The run log and the logger belong to the engine and outlive this object.
  TEnvioAzure(const TSettings& settings, std::filesystem::path programDir, TRunLog& runLog, TCloudLogger& logger,
              TOpcoes opcoes);

  // Waits until the jobs of the current store have ended, at most limite; true when none is left.
  bool AguardaTransferencias(std::chrono::milliseconds limite) {
    return !FPopulator || FPopulator->WaitForOwnJobs(limite);
  }

  // The upload of one archive (lower-case path) named nomeArq. True once the new set is
  // published; false (after logging why) when it is not, last week's set left as it was or,
  // when only the publication failed, left pending for PublicaPendentes. Errors and a stop of
  // the program escape to the caller.
  bool EnviaBackupAzure(const std::string& archive, const TBancoRow& row, const std::string& nomeArq);
  bool ConexaoAzure();
  void CarregaConexoes();
  bool UploadSelectedLocalFiles(const std::string& archive, const TBancoRow& row, const std::string& nomeArq);

  // Settles one staged root (see TPublicacaoConjunto::RecuperaConjunto). Needs ConexaoAzure.
  EDesfecho RecuperaConjunto(const std::string& container, const std::string& base, const std::string& raiz,
                             std::vector<TConjuntoPublicado>& publicados) {
    return Publicacao().RecuperaConjunto(container, base, raiz, publicados);
  }
  // Every staged set of the container that is this service's, or an orphan. Indeciso only when
  // the container could not be listed; a set that stays undecided is queued for
  // PublicaPendentes on its own. Nada when no staged set of this service is left there.
  EDesfecho RecuperaEnviosPendentes(const std::string& container, std::vector<TConjuntoPublicado>& publicados);
  // The containers named in the program folder's list (see kArquivoConteineres).
  std::vector<std::string> ConteineresEmPreparo() const;

  // Publications that failed, tried again once their wait is over; each try writes one line.
  bool HaPendentes() const { return !FPendentes.empty(); }
  bool PublicacaoPendente(const std::string& container, const std::string& base) const;
  std::vector<TConjuntoPublicado> PublicaPendentes();
  // Queues the container's staged sets (a listing that failed at start) for PublicaPendentes.
  void AdicionaPendente(const std::string& container, const std::string& base = "", const std::string& raiz = "");
  // Sets an upload found staged by an earlier one and published before its own: to be
  // reported by the engine, which takes them.
  std::vector<TConjuntoPublicado> TiraPublicadosNoEnvio() { return std::exchange(FPublicadosNoEnvio, {}); }
  // Drops the container from the program folder's list.
  void EsqueceConteiner(const std::string& container);

  // "<hash of host and program folder>": the owner part of this service's staged names.
  const std::string& Dono() const { return FDono; }

 private:
  struct TPendente {
    std::string Container;
    std::string Base;  // empty: the whole container's staged sets
    std::string Raiz;
    std::chrono::milliseconds Espera{};
    std::chrono::steady_clock::time_point Proxima{};
  };
  // The publication over the current store.
  TPublicacaoConjunto Publicacao();
  void LembraConteiner(const std::string& container);

  const TSettings& FSettings;
  std::filesystem::path FProgramDir;
  TRunLog& FRunLog;
  TCloudLogger& FLogger;
  TOpcoes FOpcoes;
  std::string FDono;
  std::vector<TPendente> FPendentes;
  std::vector<TConjuntoPublicado> FPublicadosNoEnvio;

  // Cloud state, rebuilt for every upload. The store goes before the connection it uses.
  std::map<std::string, std::unique_ptr<TCloudConnection>> FConnections;
  std::unique_ptr<TCloudPopulator> FPopulator;
  TCloudFilesRef FCloudFiles;
};

}  // namespace zarvo
