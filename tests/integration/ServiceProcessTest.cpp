// The real ZarvoBackupService binary in a temporary program folder: starts, loads its files,
// installs and removes its unit, and ends cleanly on SIGTERM.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/TextFiles.h"
#include "support/Files.h"
#include "support/TempDir.h"

extern char** environ;

namespace zarvo {
namespace {

class ServiceProcess : public ::testing::Test {
 protected:
  test::TTempDir FDir;
  void SetUp() override {
    std::string settings = test::ReadBytes(test::SourceDir() / "packaging" / "ZarvoSettings.ini");
    settings.replace(settings.find("UnitDir=/etc/systemd/system"), 27, "UnitDir=" + (FDir / "units").string());
    test::WriteBytes(FDir / "ZarvoSettings.ini", settings);
    test::WriteBytes(FDir / "ZarvoBackup.ini",
                     "[TFrmPrincipal]\r\nBanco01=localhost:/x/A.FDB\r\nBackup=\r\nHora=  :  :  \r\n");
    std::filesystem::create_directories(FDir / "units");
  }

  pid_t Start(std::vector<std::string> args) {
    std::vector<std::string> env{"ZARVO_PROGRAM_DIR=" + FDir.Path().string(), "PATH=/nonexistent"};
    args.insert(args.begin(), (test::BinDir() / "ZarvoBackupService").string());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    return pid;
  }

  // Exit status, or -1 when the process was still running after the timeout.
  static int WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
};

TEST_F(ServiceProcess, StartsLabelsItselfAndStopsOnSigtermWithinASecond) {
  // Installed first, so the start has a unit file to label.
  ASSERT_EQ(WaitFor(Start({"/install", "/silent"}), std::chrono::seconds(10)), 0);
  auto unit = FDir / "units" / "ZarvoBackup.service";
  ASSERT_TRUE(std::filesystem::exists(unit));
  EXPECT_NE(ReadWholeFile(unit).find("Environment=ZARVO_PROGRAM_DIR=" + FDir.Path().string()), std::string::npos);

  pid_t pid = Start({});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ReadWholeFile(unit).find("Description=O ZarvoBackupService está na versão 19.003.01") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(ReadWholeFile(unit).find("Description=O ZarvoBackupService está na versão 19.003.01\n"),
            std::string::npos);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitFor(pid, std::chrono::seconds(1)), 0);

  ASSERT_EQ(WaitFor(Start({"-UNINSTALL", "-SILENT"}), std::chrono::seconds(10)), 0);
  EXPECT_FALSE(std::filesystem::exists(unit));
}

}  // namespace
}  // namespace zarvo
