// TFrmPrincipal: the backup service's engine. Owns the configuration table, the schedule
// state, the two timers and the run log; receives every tick on the main thread.
// The backup run and the Malote extend it from their own files.
#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/CloudConnection.h"
#include "cloud/CloudFiles.h"
#include "cloud/CloudLogger.h"
#include "cloud/CloudPopulator.h"
#include "common/Clock.h"
#include "common/ConfigFile.h"
#include "firebird/FbConnection.h"
#include "firebird/FbQuery.h"
#include "identificacao/Identificacao.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"
#include "service/MaloteLog.h"
#include "service/MaloteMarcador.h"
#include "service/EnvioAzure.h"
#include "service/RegistroExecucoes.h"
#include "service/RunLog.h"

namespace zarvo {

class TCronometro;
class TFbServices;

class TFrmPrincipal : public QObject {
  Q_OBJECT
 public:
  // The web-service report of one archive; replaceable so that tests can watch it.
  struct TRelatorioBackup {
    std::string Contrato;
    int Filial = 0;
    int32_t TamanhoZip = 0;
    std::string Origem;
    TTimePoint DataEnvio;
    int Sistema = 99;
  };
  using TEnviaRelatorio = std::function<void(const TRelatorioBackup&)>;
  // The cloud upload of one archive (lower-case path); true once it is complete in the cloud.
  // Replaceable for the same reason.
  using TEnviaArquivo = std::function<bool(const std::string& archive, const TBancoRow& row)>;
  // Told how long each phase of a database's backup took ("backup", "copia", "compacta",
  // "envio", "relatorio"); the benchmarks listen, the service does not.
  using TObservaFase = std::function<void(const std::string& fase, std::chrono::steady_clock::duration tempo)>;

  // What tests and benchmarks may replace, given once at construction; what is left empty
  // keeps the service's own behaviour.
  struct TSeams {
    TNowFunc Now = SystemNow;
    TEnviaRelatorio EnviaRelatorio{};  // default: the web-service report
    TEnviaArquivo EnviaArquivo{};      // default: EnviaBackupAzure
    TObservaFase ObservaFase{};        // default: nobody listens
    // The upload's waits: for the transfers, for an orphan, before a publication is retried.
    TEnvioAzure::TOpcoes Envio{};
    // The run's file writes (a test fails one to fill the disk); default: the kernel. Outlives
    // the engine.
    TFileSystem* Arquivos = nullptr;
  };

  // Creates the components; the caller runs FormCreate right after (as the form's creation does).
  TFrmPrincipal(const TSettings& settings, std::filesystem::path programDir, TSeams seams, QObject* parent = nullptr);
  TFrmPrincipal(const TSettings& settings, std::filesystem::path programDir, QObject* parent = nullptr);
  ~TFrmPrincipal() override;

  void FormCreate();
  // Loads the configuration file (once read, the slots, hash and table come from its bytes).
  void CarregaIni();
  // At every tick: reloads a changed file, saying once when it leaves no database or slot.
  void VerificaConfiguracao();
  // A configuration file larger than this is refused (and the one loaded kept).
  static constexpr long long kMaxConfigBytes = 1 << 20;
  void DiaSemana();

  // The backup run of one slot (1 to 3) and its steps; aviso, when given, is its first line.
  void ExecutaBackup(int slot, const std::string& aviso = "");
  // One database of the run: identification, server backup, copy, packing, upload, report.
  void BackupDoBanco(int slot, TBancoRow& row);
  void CriaPastaDestino(int slot);
  std::string CopiaDestino(int slot, int filial, const std::string& pasta, const std::string& nome);
  // Where the database server writes the backup file of base name b.
  std::filesystem::path ArquivoDoServidor(const std::string& b) const;
  // Packs P + ".FBK" into P + ".zip" (file name lower-cased) and deletes the copy. Returns
  // false, after logging why, when no archive could be made.
  bool CompactaBackup(const std::string& P);
  static uint32_t TamanhoArquivo(const std::string& file);
  static std::string OrigemEstacao();
  static int CodigoSistema(const std::string& path);
  // The cloud upload of one archive (Part of the backup run); errors escape to the caller.
  bool AguardaTransferencias(std::chrono::milliseconds limite) { return FEnvio.AguardaTransferencias(limite); }
  bool EnviaBackupAzure(const std::string& archive, const TBancoRow& row) {
    return FEnvio.EnviaBackupAzure(archive, row, FNomeArq);
  }
  // At start: notes a run that did not finish, removes what interrupted runs left in the
  // program and slot folders, and settles the uploads they left staged in the cloud.
  void RecuperaPendencias();
  // At a tick: the publications that failed, tried again when their wait is over.
  void RepublicaPendentes();
  // Removes the leftovers of interrupted runs from one slot folder.
  void LimpaPastaDestino(const std::string& pasta);
  TEnvioAzure& Envio() { return FEnvio; }
  // The last runs' outcome, kept in the program folder for ZarvoRestore status.
  TRegistroExecucoes& Registro() { return FRegistro; }

  // The backup report's whole call at most (a stop waits for it).
  static constexpr int kPrazoRelatorioMs = 60000;
  static constexpr uint64_t kTamanhoParte = TEnvioAzure::kTamanhoParte;
  static constexpr uint64_t kMaxPartes = TEnvioAzure::kMaxPartes;
  // Verification passes before an upload is given up (each waits for its re-uploads).
  static constexpr int kMaxPassesVerificacao = TEnvioAzure::kMaxPassesVerificacao;

  // Identification with the current row's password choice; the failure line goes to the Malote log.
  TDadosBanco BuscaFilial(const std::string& location, const TBancoRow& row);

  // Tick handlers, callable directly from tests.
  void TimerTimer();
  void TimerCaixaTimer();
  // The Malote of every database marked for the web.
  void ProcessarMalotes();

  // The cloud layer's hook: safe from any thread; the run log is touched on the main thread only.
  void LogHook(const std::string& Msg, TCloudLoggerType MsgType);

  QTimer& Timer() { return FTimer; }
  QTimer& TimerCaixa() { return FTimerCaixa; }
  TTblBanco& TblBanco() { return FTblBanco; }
  TRunLog& RunLog() { return FRunLog; }
  TMaloteLog& MaloteLog() { return FMaloteLog; }
  TCloudLogger& Logger() { return FLogger; }
  const THorario& Horario() const { return FHorario; }
  const std::string& PastaBackup(int slot) const { return FPastas.at(static_cast<size_t>(slot - 1)); }
  const std::string& HashIni() const { return FHashIni; }
  const std::string& mDirIni() const { return FDirIni; }
  const std::string& DiaHoje() const { return FDiaHoje; }
  const std::filesystem::path& ProgramDir() const { return FProgramDir; }
  const TSettings& Settings() const { return FSettings; }
  const std::string& mNomeArq() const { return FNomeArq; }
  // The run sets the backup's base name before it uploads; an upload on its own needs it too.
  void SetmNomeArq(const std::string& nome) { FNomeArq = nome; }
  const std::string& mArquivo() const { return FArquivo; }
  TTimePoint Now() const { return FNow(); }

  static constexpr std::array<const char*, 7> kDayNames{"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sab"};

  // The slots whose time lies in (desde, ate], in the order they fell due; each slot at most
  // once per calendar day, whatever the day's length. horas: the three slots' "hh:mm:ss".
  struct THorarioVencido {
    int Slot = 0;
    TTimePoint Quando{};
  };
  static std::vector<THorarioVencido> Vencidos(const std::array<std::string, 3>& horas, TTimePoint desde,
                                               TTimePoint ate);

 private:
  std::vector<THorarioVencido> HorariosVencidos(TTimePoint desde, TTimePoint ate) const;
  std::string HoraDoSlot(int slot) const;
  // "hh:mm:ss" as the clock writes it: the only slot times that fire.
  static bool HorarioValido(const std::string& h);
  // A slot run later than this after its time says it started late.
  static constexpr std::chrono::seconds kToleranciaHorario{5};

  // The file's bytes; nullopt when there is none, or (said once in the run log) when it is
  // too large or cannot be read.
  std::optional<std::string> LeConfiguracao();
  void CarregaDoTexto(const std::string& bytes);
  // The server's backup into local; falhou is set when the database counts as failed.
  std::unique_ptr<TFbServices> BackupNoServidor(const std::string& server, const std::string& senha,
                                                const std::string& path, const std::string& local, bool& falhou);
  void EnviaEReporta(int slot, const TBancoRow& row, const std::string& path, TCronometro& cronometro);
  // The web-service report of an archive now complete in the cloud; a stop gives it up. False,
  // with why in erro (when given), when it did not go out.
  bool Relata(const TRelatorioBackup& r, std::string* erro = nullptr);
  void RelataPublicados(const std::vector<TConjuntoPublicado>& publicados);
  // The line of the run log, from the given one on, that says what failed.
  std::string LinhaDeErroDesde(size_t linha) const;
  // The test restore of Backup/VerifyRestore: one line in the run log either way; true when it
  // restored.
  bool VerificaBackup(int slot, const std::string& server, const std::string& senha, const std::string& fbk);

  // The marker of a run in progress: written at its start, removed at its end, so that a
  // run that was killed is noticed at the next start.
  std::filesystem::path MarcaExecucao() const { return FProgramDir / kMarcaExecucao; }
  static constexpr const char* kMarcaExecucao = "ExecucaoBackup.pendente";

  const TSettings& FSettings;
  std::filesystem::path FProgramDir;
  TNowFunc FNow;

  QTimer FTimer;
  QTimer FTimerCaixa;
  TTblBanco FTblBanco;
  TRunLog FRunLog;
  TMaloteLog FMaloteLog;
  TCloudLogger FLogger;

  // Schedule state.
  THorario FHorario;
  std::optional<TTimePoint> FUltimoTique;  // the time of the last tick looked at
  std::array<std::string, 3> FPastas;
  std::string FHashIni;
  std::string FRecusaIni;  // why the file was last refused, so that it is said once
  bool FIniAusente = false;  // the configuration file was missing at the last look
  std::array<std::string, 7> FDias{};
  std::string FDiaHoje;

  uint32_t FArquivoSize = 0;
  std::string FArquivo;
  std::string FNomeArq;
  std::string FDirIni;

  TFbConnection FConexao;
  TFbQuery FQryPesGeral{FConexao};
  TBuscaFilialOpcoes FOpcoesIdentificacao;
  TEnviaRelatorio FEnviaRelatorio;
  TEnviaArquivo FEnviaArquivo;
  TObservaFase FObservaFase;
  TFileSystem& FArquivos;

  TEnvioAzure FEnvio;
  TMaloteHistorico FHistoricoMalote;
  TRegistroExecucoes FRegistro;
};

}  // namespace zarvo
