// ZarvoBackupService: the backup and Malote daemon.
#include <QCoreApplication>
#include <QTimer>
#include <iostream>

#include "cloud/CloudTransfer.h"
#include "firebird/FbConnection.h"
#include "platform/EventLog.h"
#include "platform/FolderLock.h"
#include "platform/ProgramDir.h"
#include "platform/ServiceDescription.h"
#include "platform/Settings.h"
#include "platform/SignalQuit.h"
#include "service/Principa.h"
#include "service/uService.h"

int main(int argc, char* argv[]) {
  using namespace zarvo;
  std::vector<std::string> args(argv + 1, argv + argc);
  TServiceCommand cmd = ParseServiceCommand(args);
  TSettings settings = TSettings::FromProgramDir();
  if (cmd.Action != TServiceAction::Run) {
    int rc = RunServiceCommand(cmd, TZarvoBackup::Definition(), TUnitInstaller(settings.UnitDir()), std::cout, std::cerr);
    // The running service may not write its unit folder (ProtectSystem=full): the unit carries
    // the version from the install on, and each start of this version finds it unchanged.
    if (rc == 0 && cmd.Action == TServiceAction::Install) {
      try {
        WriteServiceDescription(settings.UnitDir(), TZarvoBackup::kName, TZarvoBackup::DescriptionText());
      } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
      }
    }
    return rc;
  }

  // One service per program folder: a second one would race the first on every file it writes.
  TFolderLock trava(ProgramDir() / "ZarvoBackupService.lock");
  if (!trava.Held()) {
    EventLogError("ZarvoBackupService not started: " + trava.Why());
    std::cerr << "ZarvoBackupService not started: " << trava.Why() << std::endl;
    return 3;
  }

  // Before any thread exists: every thread inherits the blocked stop signals.
  TSignalQuit quit;
  RefuseClientSignalShutdown();
  QCoreApplication app(argc, argv);
  quit.AplicacaoCriada();
  TFrmPrincipal engine(settings, ProgramDir());
  // A configuration that cannot be read still leaves a running engine.
  RunGuarded([&] { engine.FormCreate(); });
  // What an interrupted run left is settled once the event loop runs.
  QTimer::singleShot(0, &engine, [&engine] { RunGuarded([&engine] { engine.RecuperaPendencias(); }); });
  TZarvoBackup service(settings.UnitDir());
  RunGuarded([&] {
    bool started = false;
    service.ServiceStart(started);
  });
  EventLogInfo("ZarvoBackupService started in " + ProgramDir().string() + " (" + TZarvoBackup::DescriptionText() + ")");
  int rc = app.exec();
  quit.Para();
  // A transfer the stop broke off may still be ending on its own thread.
  if (!TCloudTransferJob::WaitForThreads(std::chrono::seconds(10)))
    EventLogError("A cloud transfer was still running when the service ended");
  EventLogInfo("ZarvoBackupService stopped");
  return rc;
}
