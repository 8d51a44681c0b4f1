#include "ipservice/uZarvoIP.h"

#include "common/Md5.h"
#include "common/Text.h"
#include "platform/EventLog.h"
#include "platform/ProfileIni.h"
#include "platform/ProgramDir.h"
#include "platform/ServiceDescription.h"

namespace zarvo {

TZarvoIP::TZarvoIP(TZarvoIPOptions options, QObject* parent)
    : QObject(parent), FOptions(std::move(options)), FMmLista(FOptions.ProgramDir / kLogIPFileName, FOptions.Now) {
  FBuscaIP = [this](const std::string& contrato, std::string& pIP, TLogIP& MmLista) {
    TGetIp::Criar(contrato, FOptions.Rede, pIP, MmLista)->Aguarda();
  };
  // An error that still escapes the cycle (the log cannot be written) goes to the event log.
  connect(&FTimer1, &QTimer::timeout, this, [this] { RunGuarded([this] { Timer1Timer(); }); });
  FTimer1.start(FOptions.IntervaloInicial);
}

std::string TZarvoIP::VersionText() { return FormatMaskText(kVersionMask, kVersion); }

std::string TZarvoIP::DescriptionText() { return "O ZarvoIPService está na versão " + VersionText(); }

TServiceDefinition TZarvoIP::Definition() { return {kName, kDisplayName, ProgramFile(), ProgramDir()}; }

void TZarvoIP::ServiceAfterInstall(const std::filesystem::path& unitDir) {
  WriteServiceDescription(unitDir, kName, DescriptionText());
}

void TZarvoIP::CarregaIni() {
  if (std::filesystem::exists(FDirIni)) {
    Fp_NroContrato = TProfileIni(FDirIni).ReadString("TFrmPrincipal", "NROCONTRATO", "");
    FMmLista.Adiciona(Fp_NroContrato);
  }
  FMmLista.Grava();
  FMmLista.Adiciona(kContratoCarregado);
  FMmLista.Grava();
}

void TZarvoIP::Timer1Timer() {
  try {
    FMmLista.Limpa();
    FDirIni = (FOptions.ProgramDir / kIniFileName).string();
    FMmLista.Adiciona("Inicio");
    FMmLista.Adiciona(FMD5);
    // A missing file throws here: the cycle ends and the timer keeps its interval.
    const std::string md5 = HashArquivo(FDirIni);
    FMmLista.Adiciona(md5);
    FMmLista.Grava();
    if (md5 != FMD5) CarregaIni();
    FMD5 = md5;

    FTimer1.stop();
    if (!Fp_NroContrato.empty()) {
      FBuscaIP(Fp_NroContrato, FpIP, FMmLista);
      FMmLista.Adiciona(FpIP);
      FMmLista.Adiciona(Fp_NroContrato);
    } else {
      FMmLista.Adiciona(kContratoNaoDefinido);
    }
    FTimer1.start(FOptions.IntervaloCiclo);
    FMmLista.Grava();
  } catch (...) {
    // The timer may have been stopped for the lookup: a failed cycle must not end the
    // reports for good, so it runs again with the interval it had.
    if (!FTimer1.isActive()) FTimer1.start();
    FMmLista.Grava();
  }
}

}  // namespace zarvo
