#include "platform/ServiceHost.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "platform/AsciiText.h"
#include "platform/TextFiles.h"

extern char** environ;

namespace zarvo {

TServiceCommand ParseServiceCommand(const std::vector<std::string>& args) {
  TServiceCommand cmd;
  for (const auto& a : args) {
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) continue;
    std::string sw = a.substr(1);
    if (SameText(sw, "INSTALL"))
      cmd.Action = TServiceAction::Install;
    else if (SameText(sw, "UNINSTALL"))
      cmd.Action = TServiceAction::Uninstall;
    else if (SameText(sw, "SILENT"))
      cmd.Silent = true;
  }
  return cmd;
}

int RunCommand(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void RunCommandBestEffort(const std::vector<std::string>& argv) { RunCommand(argv); }

namespace {
// A value as systemd reads it: "%" starts a specifier, so it is doubled.
std::string SemEspecificadores(const std::string& s) {
  std::string r;
  for (char c : s) r += c == '%' ? std::string("%%") : std::string(1, c);
  return r;
}
// One quoted word of a command line or an assignment list (blanks kept, quotes and
// backslashes escaped).
std::string Aspas(const std::string& s) {
  std::string r = "\"";
  for (char c : SemEspecificadores(s)) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}
// Quoted only when it must be, so that plain paths read as they always did.
std::string Palavra(const std::string& s) {
  bool simples = std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return IsAsciiAlnum(c) || std::string_view("/._+:@,=-").find(static_cast<char>(c)) != std::string_view::npos;
  });
  return simples ? s : Aspas(s);
}
}  // namespace

std::string TUnitInstaller::UnitText(const TServiceDefinition& def) {
  std::string t = "[Unit]\nDescription=" + def.DisplayName + "\nAfter=network-online.target firebird3.0.service\n";
  // A daemon that fails at once is given up after five starts in five minutes; one that fails
  // later in its work keeps being restarted.
  t += "Wants=network-online.target\nStartLimitIntervalSec=300\nStartLimitBurst=5\n\n";
  t += "[Service]\nType=simple\n";
  // A program folder may hold blanks or "%": quoted and escaped as systemd reads them.
  t += "ExecStart=" + Palavra(def.ExecStart.string()) + "\n";
  t += "WorkingDirectory=" + SemEspecificadores(def.WorkingDirectory.string()) + "\n";
  // A program folder chosen through the environment must stay the same when systemd starts it.
  if (const char* env = std::getenv("ZARVO_PROGRAM_DIR"); env && *env)
    t += "Environment=" + Palavra("ZARVO_PROGRAM_DIR=" + std::string(env)) + "\n";
  // A stop lets the upload in progress finish its commit (server-side copies of every piece).
  t += "Restart=on-failure\nRestartSec=5\nTimeoutStopSec=120\n";
  // Root, but only with the powers its work needs. /usr, /boot and /etc are read-only; backup
  // folders may be anywhere else, /home included (a shop's disk often mounts its data there).
  // The network stays open: the database server, the web service and the cloud need it.
  std::string caps;
  for (const auto& c : def.Capabilities) caps += (caps.empty() ? "" : " ") + c;
  t += "CapabilityBoundingSet=" + caps + "\n";
  t += "UMask=0077\nNoNewPrivileges=yes\nPrivateTmp=yes\nPrivateDevices=yes\nPrivateMounts=yes\n"
       "ProtectSystem=full\nProtectKernelTunables=yes\nProtectKernelModules=yes\nProtectKernelLogs=yes\n"
       "ProtectControlGroups=yes\nProtectClock=yes\nProtectHostname=yes\nProtectProc=invisible\nProcSubset=pid\n"
       "RestrictSUIDSGID=yes\nRestrictNamespaces=yes\nRestrictRealtime=yes\nLockPersonality=yes\n"
       "MemoryDenyWriteExecute=yes\n"
       // Netlink: the local address is read with getifaddrs.
       "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\nSystemCallArchitectures=native\n"
       // A refused call fails with EPERM instead of killing a backup half-way.
       "SystemCallFilter=@system-service\nSystemCallFilter=~@resources\n";
  // Without a capability the privileged calls could only fail.
  if (def.Capabilities.empty()) t += "SystemCallFilter=~@privileged\n";
  t += "SystemCallErrorNumber=EPERM\n\n";
  t += "[Install]\nWantedBy=multi-user.target\n";
  return t;
}

void TUnitInstaller::Install(const TServiceDefinition& def) const {
  std::filesystem::create_directories(FUnitDir);
  WriteFileAtomic(UnitFile(def.Name), UnitText(def), kModoPublico);
  FRunner({"systemctl", "daemon-reload"});
  FRunner({"systemctl", "enable", def.Name + ".service"});
}

void TUnitInstaller::Uninstall(const TServiceDefinition& def) const {
  FRunner({"systemctl", "disable", def.Name + ".service"});
  std::error_code ec;
  if (!std::filesystem::remove(UnitFile(def.Name), ec) && ec)
    throw std::runtime_error("Cannot remove " + UnitFile(def.Name).string() + ": " + ec.message());
  FRunner({"systemctl", "daemon-reload"});
}

int RunServiceCommand(const TServiceCommand& cmd, const TServiceDefinition& def, const TUnitInstaller& installer,
                      std::ostream& out, std::ostream& err) {
  try {
    if (cmd.Action == TServiceAction::Install) {
      installer.Install(def);
      if (!cmd.Silent) out << "Service installed successfully" << std::endl;
    } else if (cmd.Action == TServiceAction::Uninstall) {
      installer.Uninstall(def);
      if (!cmd.Silent) out << "Service uninstalled successfully" << std::endl;
    }
    return 0;
  } catch (const std::exception& e) {
    err << e.what() << std::endl;
    return 1;
  }
}

}  // namespace zarvo
