// ZarvoIPService: reports the shop's public IP address to the web service every 30 minutes.
#include <QCoreApplication>
#include <iostream>

#include "ipservice/uZarvoIP.h"
#include "platform/ProgramDir.h"
#include "platform/Settings.h"
#include "platform/SignalQuit.h"

int main(int argc, char* argv[]) {
  using namespace zarvo;
  std::vector<std::string> args(argv + 1, argv + argc);
  TServiceCommand cmd = ParseServiceCommand(args);
  TSettings settings = TSettings::FromProgramDir();
  if (cmd.Action != TServiceAction::Run) {
    int rc = RunServiceCommand(cmd, TZarvoIP::Definition(), TUnitInstaller(settings.UnitDir()), std::cout, std::cerr);
    if (rc == 0 && cmd.Action == TServiceAction::Install) {
      try {
        TZarvoIP::ServiceAfterInstall(settings.UnitDir());
      } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
      }
    }
    return rc;
  }

  // Before any thread exists: every thread inherits the blocked stop signals.
  TSignalQuit quit;
  QCoreApplication app(argc, argv);
  quit.AplicacaoCriada();
  TZarvoIPOptions options;
  options.ProgramDir = ProgramDir();
  options.Rede.Host = settings.WebServiceHost();
  TZarvoIP service(std::move(options));
  int rc = app.exec();
  quit.Para();
  return rc;
}
