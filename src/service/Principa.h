// TFrmPrincipal: the backup service's engine. Owns the configuration table, the schedule
// state, the two timers and the run log; receives every tick on the main thread.
// The backup run and the Malote extend it from their own files.
#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "cloud/CloudLogger.h"
#include "common/Clock.h"
#include "common/ConfigFile.h"
#include "platform/Settings.h"
#include "service/RunLog.h"

namespace zarvo {

class TFrmPrincipal : public QObject {
  Q_OBJECT
 public:
  // Creates the components; the caller runs FormCreate right after (as the form's creation does).
  TFrmPrincipal(const TSettings& settings, std::filesystem::path programDir, TNowFunc now = SystemNow,
                QObject* parent = nullptr);
  ~TFrmPrincipal() override;

  void FormCreate();
  void CarregaIni();
  void DiaSemana();

  // Tick handlers, callable directly from tests.
  void TimerTimer();
  void TimerCaixaTimer();

  // The cloud layer's hook: safe from any thread; the run log is touched on the main thread only.
  void LogHook(const std::string& Msg, TCloudLoggerType MsgType);

  // Adds a stamped line to the run log and saves it.
  void AdicionaLog(const std::string& text) { FRunLog.Adiciona(text); }

  QTimer& Timer() { return FTimer; }
  QTimer& TimerCaixa() { return FTimerCaixa; }
  TTblBanco& TblBanco() { return FTblBanco; }
  TRunLog& RunLog() { return FRunLog; }
  TCloudLogger& Logger() { return FLogger; }
  const THorario& Horario() const { return FHorario; }
  const std::string& PastaBackup(int slot) const { return FPastas.at(static_cast<size_t>(slot - 1)); }
  const std::string& HashIni() const { return FHashIni; }
  const std::string& mDirIni() const { return FDirIni; }
  const std::string& DiaHoje() const { return FDiaHoje; }
  const std::filesystem::path& ProgramDir() const { return FProgramDir; }
  const TSettings& Settings() const { return FSettings; }
  TTimePoint Now() const { return FNow(); }

  static constexpr std::array<const char*, 7> kDayNames{"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sab"};

 private:
  const TSettings& FSettings;
  std::filesystem::path FProgramDir;
  TNowFunc FNow;

  QTimer FTimer;
  QTimer FTimerCaixa;
  TTblBanco FTblBanco;
  TRunLog FRunLog;
  TCloudLogger FLogger;

  // Schedule state.
  THorario FHorario;
  std::array<std::string, 3> FPastas;
  std::string FHashIni;
  std::array<std::string, 7> FDias{};
  std::string FDiaHoje;

  uint32_t mArquivoSize = 0;
  std::string mArquivo;
  std::string mNomeArq;
  std::string FDirIni;
};

}  // namespace zarvo
