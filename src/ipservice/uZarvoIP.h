// TZarvoIP: the IP service object. Its timer Timer1 drives the cycle on the main thread: read
// the contract from "ZarvoIP.ini" when the file's digest changes, run one TGetIp worker and
// wait for it, keep the cycle's lines in "LogIP.log". The first cycle runs a second after
// creation and is retried every second until one completes; later ones run 30 minutes after
// the previous one ended. Main thread only; Timer1Timer may be called directly by tests.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "common/Clock.h"
#include "ipservice/LogIP.h"
#include "ipservice/uThreadGetIp.h"
#include "platform/ServiceHost.h"

namespace zarvo {

struct TZarvoIPOptions {
  std::filesystem::path ProgramDir;  // holds "ZarvoIP.ini" and "LogIP.log"
  TGetIpOptions Rede;
  TNowFunc Now = SystemNow;
  std::chrono::milliseconds IntervaloInicial{1000};
  std::chrono::milliseconds IntervaloCiclo{1800000};
};

class TZarvoIP : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kName = "ZarvoIP";
  static constexpr const char* kDisplayName = "ZarvoIP";
  static constexpr const char* kVersion = "14001";
  static constexpr const char* kVersionMask = "99.999;0";
  static constexpr const char* kIniFileName = "ZarvoIP.ini";
  static constexpr const char* kContratoCarregado = "Contrato Carregado";
  static constexpr const char* kContratoNaoDefinido = "Contrato não definido!";

  // The lookup and report of one cycle: runs a TGetIp and waits for it. Replaceable so that
  // tests can make this step fail.
  using TBuscaIP = std::function<void(const std::string& contrato, std::string& pIP, TLogIP& MmLista)>;

  // Creates Timer1 running with the initial interval.
  explicit TZarvoIP(TZarvoIPOptions options, QObject* parent = nullptr);

  // One cycle; its errors end it with the log written and Timer1 running.
  void Timer1Timer();

  // After INSTALL: labels the unit with the version; a missing unit file is left alone.
  static void ServiceAfterInstall(const std::filesystem::path& unitDir);
  static std::string VersionText();
  static std::string DescriptionText();
  static TServiceDefinition Definition();

  void SetBuscaIP(TBuscaIP f) { FBuscaIP = std::move(f); }

  QTimer& Timer1() { return FTimer1; }
  const std::string& mDirIni() const { return FDirIni; }
  const std::string& mMD5() const { return FMD5; }
  const std::string& pIP() const { return FpIP; }
  const std::string& p_NroContrato() const { return Fp_NroContrato; }
  const TLogIP& MmLista() const { return FMmLista; }

 private:
  void CarregaIni();

  TZarvoIPOptions FOptions;
  QTimer FTimer1;
  std::string FDirIni;
  std::string FMD5;
  std::string FpIP;
  std::string Fp_NroContrato;
  TLogIP FMmLista;
  TBuscaIP FBuscaIP;
};

}  // namespace zarvo
