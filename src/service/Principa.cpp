#include "service/Principa.h"

#include <QThread>
#include <algorithm>

#include "common/Md5.h"
#include "platform/EventLog.h"
#include "platform/TextFiles.h"
#include "webservice/ServicoWeb.h"

namespace zarvo {

TFrmPrincipal::TFrmPrincipal(const TSettings& settings, std::filesystem::path programDir, TSeams seams, QObject* parent)
    : QObject(parent),
      FSettings(settings),
      FProgramDir(std::move(programDir)),
      FNow(std::move(seams.Now)),
      FRunLog(FProgramDir / kRunLogFileName, FNow),
      FMaloteLog(FProgramDir / kMaloteLogFileName, FNow),
      FLogger([this](const std::string& msg, TCloudLoggerType type) { LogHook(msg, type); }),
      FArquivos(seams.Arquivos ? *seams.Arquivos : TFileSystem::Real()),
      FEnvio(settings, FProgramDir, FRunLog, FLogger, seams.Envio),
      FRegistro(FProgramDir, FNow) {
  FTimer.setInterval(1000);
  FTimerCaixa.setInterval(90000);
  // A long tick blocks the one thread; ticks missed meanwhile are not piled up.
  connect(&FTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { TimerTimer(); }); });
  connect(&FTimerCaixa, &QTimer::timeout, this, [this] { RunGuarded([this] { TimerCaixaTimer(); }); });
  FTimer.start();
  FTimerCaixa.start();
  // The identification-failure line goes to the Malote log, whose format it has.
  FOpcoesIdentificacao.LogFalha = [this](const std::string& msg) { FMaloteLog.LogMalote(msg); };
  FObservaFase = std::move(seams.ObservaFase);
  FEnviaArquivo = seams.EnviaArquivo
                      ? std::move(seams.EnviaArquivo)
                      : [this](const std::string& archive, const TBancoRow& row) { return EnviaBackupAzure(archive, row); };
  FEnviaRelatorio = seams.EnviaRelatorio ? std::move(seams.EnviaRelatorio) : [this](const TRelatorioBackup& r) {
    // No description read, the default address, a new transport.
    auto ws = GetservicowebSoap(false, "", DeclaracaoServico(), FSettings.WebServiceHost());
    // A small call: it may hold a stop of the service for no longer than this.
    ws->Client().SetTimeouts({0, 0, 0, kPrazoRelatorioMs});
    ws->SetZarvoBackupEnvioZipSistema(r.Contrato, r.Filial, r.TamanhoZip, r.Origem,
                                      TXSDateTime::LocalAsUtc(r.DataEnvio), r.Sistema);
  };
}

TFrmPrincipal::TFrmPrincipal(const TSettings& settings, std::filesystem::path programDir, QObject* parent)
    : TFrmPrincipal(settings, std::move(programDir), TSeams(), parent) {}

TFrmPrincipal::~TFrmPrincipal() = default;

void TFrmPrincipal::FormCreate() {
  // The date formats are fixed ("dd/mm/yyyy", "/") by the formatting helpers themselves.
  CarregaIni();
  // Slots that fall due from here on are run, also when the first tick comes late.
  FUltimoTique = FNow();
}

void TFrmPrincipal::DiaSemana() {
  for (size_t i = 0; i < kDayNames.size(); ++i) FDias[i] = kDayNames[i];
  FDiaHoje = FDias[static_cast<size_t>(ToLocal(FNow()).WeekDay)];
}

void TFrmPrincipal::CarregaIni() {
  FDirIni = (FProgramDir / kConfigFileName).string();
  if (auto bytes = LeConfiguracao()) CarregaDoTexto(*bytes);
}

std::optional<std::string> TFrmPrincipal::LeConfiguracao() {
  FDirIni = (FProgramDir / kConfigFileName).string();
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(FDirIni, ec))) {
    // Said once, not at every tick, and again when it comes back.
    if (!FIniAusente) {
      FRunLog.Adiciona(" - Arquivo de configuração " + FDirIni + " não encontrado");
      EventLogError("The configuration file " + FDirIni + " is missing");
      FIniAusente = true;
    }
    return std::nullopt;
  }
  if (FIniAusente) {
    FIniAusente = false;
    FRunLog.Adiciona(" - Arquivo de configuração " + FDirIni + " encontrado novamente");
  }
  // Each refusal is said once, not at every tick.
  auto recusa = [&](const std::string& motivo) {
    if (motivo != FRecusaIni) {
      FRunLog.Adiciona(" - Arquivo de configuração " + FDirIni + " ignorado - " + motivo);
      EventLogError("The configuration file " + FDirIni + " was refused: " + motivo);
    }
    FRecusaIni = motivo;
    return std::nullopt;
  };
  try {
    // Another account may have put anything here: a link, a FIFO, a file of its own.
    auto bytes = ReadTrustedFile(FDirIni, kMaxConfigBytes);
    if (!bytes) return std::nullopt;
    FRecusaIni.clear();
    return bytes;
  } catch (const EUntrustedFile& e) {
    return recusa(e.Motivo);
  } catch (const std::exception& e) {
    return recusa(e.what());
  }
}

void TFrmPrincipal::CarregaDoTexto(const std::string& bytes) {
  DiaSemana();
  TConfigSlots cfg = LerSlotsDoTexto(bytes);
  FPastas = {cfg.Backup, cfg.Backup2, cfg.Backup3};
  FHorario = cfg.Horario;
  FHashIni = Md5Hex(bytes);
  FTblBanco.Recreate();
  std::string recusada;
  LerBancos(bytes, FTblBanco, &recusada);
  std::vector<std::string> bancos;
  for (const auto& row : FTblBanco.Rows()) bancos.push_back(row.Bco_Des());
  FRegistro.Configurados(std::move(bancos));
  if (!recusada.empty())
    FRunLog.Adiciona(" - Arquivo de configuração " + FDirIni + ": " + recusada +
                     " e as linhas seguintes ignoradas - o arquivo serve no máximo " + std::to_string(kMaxBancos) +
                     " bancos de dados");
}

void TFrmPrincipal::VerificaConfiguracao() {
  auto bytes = LeConfiguracao();
  if (!bytes || Md5Hex(*bytes) == FHashIni) return;
  CarregaDoTexto(*bytes);
  // A change that leaves nothing to do is worth one line.
  if (FTblBanco.Count() == 0) FRunLog.Adiciona(" - A configuração alterada não tem nenhum banco de dados");
  if (!HorarioValido(FHorario.Hora) && !HorarioValido(FHorario.Hora2) && !HorarioValido(FHorario.Hora3))
    FRunLog.Adiciona(" - A configuração alterada não tem nenhum horário de backup");
}

void TFrmPrincipal::LogHook(const std::string& Msg, TCloudLoggerType MsgType) {
  TTimePoint now = FNow();
  std::string text =
      "[" + FormatDate(now) + " " + FormatTime(now) + "][" + (MsgType == cltInfo ? "INFO" : "ERROR") + "]: " + Msg;
  if (QThread::currentThread() == thread()) {
    FRunLog.Adiciona(text);
  } else {
    QMetaObject::invokeMethod(
        this, [this, text] { RunGuarded([&] { FRunLog.Adiciona(text); }); }, Qt::QueuedConnection);
  }
}

}  // namespace zarvo
