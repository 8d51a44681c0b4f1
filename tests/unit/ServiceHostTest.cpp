/*
 * Tests the platform layer for running the programs as systemd daemons. It checks that install and
 * uninstall switches are parsed, that TUnitInstaller writes or removes a unit file and drives
 * systemctl through an injected runner, and that WriteServiceDescription edits an installed unit's
 * description in place. It also checks that UnitText's sandbox lines fall in the right sections,
 * and, where systemd-analyze exists, that a unit made from a folder containing a blank and a "%"
 * verifies.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "platform/ServiceDescription.h"
#include "platform/ServiceHost.h"
#include "platform/TextFiles.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

// A switch must start with "/" or "-" and match the whole word in any case. A bare word or a
// longer word falls back to Run rather than failing.
TEST(ServiceSwitches, LedBySlashOrDashAnyCase) {
  static const struct {
    std::vector<std::string> Args;
    TServiceAction Action;
    bool Silent;
  } cases[] = {
      {{}, TServiceAction::Run, false},
      {{"/INSTALL"}, TServiceAction::Install, false},
      {{"-install", "/silent"}, TServiceAction::Install, true},
      {{"/Uninstall", "-SILENT"}, TServiceAction::Uninstall, true},
      {{"INSTALL"}, TServiceAction::Run, false},  // no leading switch character
      {{"/installx"}, TServiceAction::Run, false},
  };
  for (const auto& c : cases) {
    auto cmd = ParseServiceCommand(c.Args);
    EXPECT_EQ(cmd.Action, c.Action) << ::testing::PrintToString(c.Args);
    EXPECT_EQ(cmd.Silent, c.Silent) << ::testing::PrintToString(c.Args);
  }
}

TEST(UnitInstaller, InstallWritesUnitAndRunsSystemctlUninstallRemovesIt) {
  test::TTempDir dir;
  std::vector<std::string> ran;
  // The runner joins each argv with single blanks, so the order of systemctl calls can be compared
  // as plain strings.
  TUnitInstaller inst(dir / "units", [&](const std::vector<std::string>& argv) {
    std::string s;
    for (const auto& a : argv) s += (s.empty() ? "" : " ") + a;
    ran.push_back(s);
  });
  TServiceDefinition def{"ZarvoBackup", "ZarvoBackup", "/opt/zarvo/ZarvoBackupService", "/opt/zarvo"};
  std::ostringstream out, err;
  EXPECT_EQ(RunServiceCommand({TServiceAction::Install, false}, def, inst, out, err), 0);
  EXPECT_EQ(out.str(), "Service installed successfully\n");
  std::string unit = ReadWholeFile(dir / "units" / "ZarvoBackup.service");
  for (const char* line : {"Description=ZarvoBackup\n", "ExecStart=/opt/zarvo/ZarvoBackupService\n",
                           "WorkingDirectory=/opt/zarvo\n", "Restart=on-failure\n", "WantedBy=multi-user.target\n"})
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  // Install writes the unit into a folder that did not exist yet, then reloads before enabling.
  // Uninstall, below, disables before removing the unit and reloading, and in silent mode prints
  // nothing.
  EXPECT_EQ(ran, (std::vector<std::string>{"systemctl daemon-reload", "systemctl enable ZarvoBackup.service"}));

  ran.clear();
  std::ostringstream silent;
  EXPECT_EQ(RunServiceCommand({TServiceAction::Uninstall, true}, def, inst, silent, err), 0);
  EXPECT_EQ(silent.str(), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "units" / "ZarvoBackup.service"));
  EXPECT_EQ(ran, (std::vector<std::string>{"systemctl disable ZarvoBackup.service", "systemctl daemon-reload"}));
}

TEST(UnitInstaller, MissingSystemctlIsNotAnError) {
  test::TTempDir dir;
  // Each argv gets a program path that does not exist and goes to RunCommandBestEffort. Install
  // still returns 0 and the unit file is still written.
  TUnitInstaller inst(dir.Path(), [](const std::vector<std::string>& argv) {
    auto a = argv;
    a[0] = "/nonexistent/systemctl";
    RunCommandBestEffort(a);
  });
  TServiceDefinition def{"ZarvoIP", "ZarvoIP", "/x/ZarvoIPService", "/x"};
  std::ostringstream out, err;
  EXPECT_EQ(RunServiceCommand({TServiceAction::Install, false}, def, inst, out, err), 0) << err.str();
  EXPECT_TRUE(std::filesystem::exists(dir / "ZarvoIP.service"));
}

// The running service may not write its unit folder: an unchanged unit is left as it is (the
// same file, not a copy put in its place), a changed one is replaced.
TEST(ServiceDescription, WrittenOnlyIntoAnExistingUnitFileAndOnlyWhenItChanges) {
  test::TTempDir dir;
  // With no unit file present it returns false and creates none.
  EXPECT_FALSE(WriteServiceDescription(dir.Path(), "ZarvoBackup", "O ZarvoBackupService está na versão 19.003.01"));
  EXPECT_FALSE(std::filesystem::exists(dir / "ZarvoBackup.service"));

  const auto unit = dir / "ZarvoBackup.service";
  // A file put in place of the unit gets a new inode, so an unchanged inode shows the unit was
  // left as it was.
  auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(unit.c_str(), &st), 0);
    return st.st_ino;
  };
  TServiceDefinition def{"ZarvoBackup", "ZarvoBackup", "/x/s", "/x"};
  // The starting unit has Description=ZarvoBackup, which the first step must replace.
  test::WriteBytes(unit, TUnitInstaller::UnitText(def));
  static const struct {
    const char* Description;
    bool Rewritten;
  } steps[] = {
      {"O ZarvoBackupService está na versão 19.003.01", true},
      {"O ZarvoBackupService está na versão 19.003.01", false},
      {"O ZarvoBackupService está na versão 19.004.00", true},
      {"O ZarvoBackupService está na versão 19.004.00", false},
  };
  // A step rewrites the unit only when its description differs from the one already there. The
  // description must sit directly under [Unit], and ExecStart is kept.
  for (const auto& step : steps) {
    const auto before = inode();
    ASSERT_TRUE(WriteServiceDescription(dir.Path(), "ZarvoBackup", step.Description)) << step.Description;
    EXPECT_EQ(inode() != before, step.Rewritten) << step.Description;
    std::string text = ReadWholeFile(unit);
    EXPECT_NE(text.find("[Unit]\nDescription=" + std::string(step.Description) + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Description=ZarvoBackup\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ExecStart=/x/s\n"), std::string::npos) << text;
  }
}

// Each daemon runs as root with only the capabilities its definition names, and the rest of
// the sandbox; rate limits belong to [Unit], the sandbox to [Service].
TEST(UnitInstaller, UnitTextConfinesTheDaemon) {
  static const char* const kUnit[] = {"Wants=network-online.target", "StartLimitIntervalSec=300",
                                      "StartLimitBurst=5"};
  static const char* const kService[] = {
      "Restart=on-failure", "RestartSec=5", "TimeoutStopSec=120", "UMask=0077", "NoNewPrivileges=yes",
      "PrivateTmp=yes", "PrivateDevices=yes", "PrivateMounts=yes", "ProtectSystem=full", "ProtectKernelTunables=yes",
      "ProtectKernelModules=yes", "ProtectKernelLogs=yes", "ProtectControlGroups=yes", "ProtectClock=yes",
      "ProtectHostname=yes", "ProtectProc=invisible", "ProcSubset=pid", "RestrictSUIDSGID=yes",
      "RestrictNamespaces=yes", "RestrictRealtime=yes", "LockPersonality=yes", "MemoryDenyWriteExecute=yes",
      "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK", "SystemCallArchitectures=native",
      "SystemCallFilter=@system-service", "SystemCallFilter=~@resources", "SystemCallErrorNumber=EPERM"};
  static const struct {
    std::vector<std::string> Capabilities;
    const char* Bounding;
    bool PrivilegedCallsRefused;
  } cases[] = {
      {{"CAP_CHOWN", "CAP_DAC_OVERRIDE"}, "CapabilityBoundingSet=CAP_CHOWN CAP_DAC_OVERRIDE", false},
      {{}, "CapabilityBoundingSet=", true},
  };
  // The capability list becomes CapabilityBoundingSet. An empty list gives an empty set and also
  // adds the ~@privileged call filter.
  for (const auto& c : cases) {
    TServiceDefinition def{"ZarvoBackup", "ZarvoBackup", "/x/s", "/x", c.Capabilities};
    const std::string text = TUnitInstaller::UnitText(def);
    // The section each whole line stands in.
    auto section = [&](const std::string& line) -> std::string {
      // Prepending "\n" lets the first line match as well. The offset found is then where the line
      // starts in text itself, so rfind looks back from there for the nearest header line, or from
      // 0 when there is none.
      size_t at = ("\n" + text).find("\n" + line + "\n");
      if (at == std::string::npos) return "(none)";
      size_t header = text.rfind("\n[", at);
      header = header == std::string::npos ? 0 : header + 1;
      return text.substr(header, text.find('\n', header) - header);
    };
    for (const char* line : kUnit) EXPECT_EQ(section(line), "[Unit]") << line << "\n" << text;
    for (const char* line : kService) EXPECT_EQ(section(line), "[Service]") << line << "\n" << text;
    EXPECT_EQ(section(c.Bounding), "[Service]") << text;
    EXPECT_EQ(section("SystemCallFilter=~@privileged"), c.PrivilegedCallsRefused ? "[Service]" : "(none)") << text;
    // None of these keys may start a line in either case.
    for (const char* never : {"PrivateUsers=", "ProtectHome=", "PrivateNetwork=", "IPAddressDeny=", "User="})
      EXPECT_EQ(text.find("\n" + std::string(never)), std::string::npos) << never;
  }
}

// A program folder with a blank and a "%" still makes a unit systemd reads as meant.
TEST(UnitInstaller, AProgramFolderWithABlankOrPercentMakesAValidUnit) {
  // The test skips where systemd-analyze is missing. /bin/true is copied in so that ExecStart
  // points at a real executable.
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) GTEST_SKIP() << "no systemd-analyze here";
  test::TTempDir base;
  const auto dir = base / "Zarvo Backup 100%";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file("/bin/true", dir / "ZarvoBackupService");
  // UnitText is called with ZARVO_PROGRAM_DIR set to the odd folder. The earlier value, or its
  // absence, is restored right after.
  const char* old = std::getenv("ZARVO_PROGRAM_DIR");
  std::string saved = old ? old : "";
  ::setenv("ZARVO_PROGRAM_DIR", dir.c_str(), 1);
  std::string text = TUnitInstaller::UnitText({"ZarvoBackup", "ZarvoBackup", dir / "ZarvoBackupService", dir});
  if (old)
    ::setenv("ZARVO_PROGRAM_DIR", saved.c_str(), 1);
  else
    ::unsetenv("ZARVO_PROGRAM_DIR");
  // Only the lines this program writes are checked, not the units it follows.
  text.replace(text.find("After="), text.find('\n', text.find("After=")) - text.find("After=") + 1, "");
  test::WriteBytes(base / "zarvo-check.service", text);
  std::string cmd =
      "systemd-analyze verify '" + (base / "zarvo-check.service").string() + "' >" + (base / "out").string() + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << text << test::ReadBytes(base / "out");
  // The ExecStart path must be quoted and its "%" doubled, so "100%" appears as "100%%".
  EXPECT_NE(
      text.find("ExecStart=\"" + dir.string().replace(dir.string().find('%'), 1, "%%") + "/ZarvoBackupService\"\n"),
      std::string::npos)
      << text;
}

}  // namespace
}  // namespace zarvo
