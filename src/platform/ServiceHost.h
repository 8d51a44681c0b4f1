// Service framework stand-in: the daemons run in the foreground under systemd. The switches
// INSTALL / UNINSTALL (led by "/" or "-", any case; SILENT drops the confirmation line) write
// or remove the unit file <UnitDir>/<Name>.service and run systemctl best effort.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace zarvo {

struct TServiceDefinition {
  std::string Name;         // unit file name without ".service"
  std::string DisplayName;  // the unit's first Description= until the service labels itself
  std::filesystem::path ExecStart;
  std::filesystem::path WorkingDirectory;
  // The capabilities of root the daemon keeps (CAP_…); none when empty.
  std::vector<std::string> Capabilities = {};
};

enum class TServiceAction { Run, Install, Uninstall };

struct TServiceCommand {
  TServiceAction Action = TServiceAction::Run;
  bool Silent = false;
};

TServiceCommand ParseServiceCommand(const std::vector<std::string>& args);

// Runs a command without a shell and waits for it: its exit code, 128 + signal when a signal
// ended it, or -1 when it could not be started.
int RunCommand(const std::vector<std::string>& argv);
// The same with every failure (even a missing binary) ignored.
using TCommandRunner = std::function<void(const std::vector<std::string>& argv)>;
void RunCommandBestEffort(const std::vector<std::string>& argv);

class TUnitInstaller {
 public:
  TUnitInstaller(std::filesystem::path unitDir, TCommandRunner runner = RunCommandBestEffort)
      : FUnitDir(std::move(unitDir)), FRunner(std::move(runner)) {}

  std::filesystem::path UnitFile(const std::string& name) const { return FUnitDir / (name + ".service"); }
  // Throws when the unit file cannot be written or removed.
  void Install(const TServiceDefinition& def) const;
  void Uninstall(const TServiceDefinition& def) const;
  static std::string UnitText(const TServiceDefinition& def);

 private:
  std::filesystem::path FUnitDir;
  TCommandRunner FRunner;
};

// Carries out an install or uninstall command, printing the confirmation line unless silent.
// Returns the process exit code.
int RunServiceCommand(const TServiceCommand& cmd, const TServiceDefinition& def, const TUnitInstaller& installer,
                      std::ostream& out, std::ostream& err);

}  // namespace zarvo
