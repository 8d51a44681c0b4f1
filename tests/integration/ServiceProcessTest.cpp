// The real ZarvoBackupService binary in a temporary program folder: starts, loads its files,
// installs and removes its unit, and ends cleanly on SIGTERM.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/TextFiles.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/TempDir.h"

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

  std::unique_ptr<test::TChildProcess> Start(std::vector<std::string> args) {
    return std::make_unique<test::TChildProcess>(
        (test::BinDir() / "ZarvoBackupService").string(), std::move(args),
        std::vector<std::string>{"ZARVO_PROGRAM_DIR=" + FDir.Path().string(), "PATH=/nonexistent"});
  }
};

TEST_F(ServiceProcess, StartsLabelsItselfAndStopsOnSigtermWithinASecond) {
  // Installed first, so the start has a unit file to label.
  ASSERT_EQ(Start({"/install", "/silent"})->Wait(std::chrono::seconds(10)), 0);
  auto unit = FDir / "units" / "ZarvoBackup.service";
  ASSERT_TRUE(std::filesystem::exists(unit));
  EXPECT_NE(ReadWholeFile(unit).find("Environment=ZARVO_PROGRAM_DIR=" + FDir.Path().string()), std::string::npos);
  // The install labels the unit already (the running service may find its folder read-only);
  // a unit an older version labelled is labelled again at the start.
  std::string installed = ReadWholeFile(unit);
  EXPECT_NE(installed.find("Description=O ZarvoBackupService está na versão 19.003.01\n"), std::string::npos);
  std::string old = installed;
  old.replace(old.find("19.003.01"), 9, "19.002.07");
  test::WriteBytes(unit, old);

  auto service = Start({});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ReadWholeFile(unit).find("Description=O ZarvoBackupService está na versão 19.003.01") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(ReadWholeFile(unit).find("Description=O ZarvoBackupService está na versão 19.003.01\n"), std::string::npos);
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(std::chrono::seconds(1)), 0);

  ASSERT_EQ(Start({"-UNINSTALL", "-SILENT"})->Wait(std::chrono::seconds(10)), 0);
  EXPECT_FALSE(std::filesystem::exists(unit));
}

// Two services on one program folder would race on every file: the second one leaves at once,
// saying why, and the first goes on.
TEST_F(ServiceProcess, ASecondServiceOnTheSameFolderLeavesAndTheFirstGoesOn) {
  auto first = Start({});
  const auto log = FDir / "LogBackup.log";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(FDir / "ZarvoBackupService.lock") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string before = std::filesystem::exists(log) ? test::ReadBytes(log) : "";
  EXPECT_EQ(Start({})->Wait(std::chrono::seconds(10)), 3);
  EXPECT_EQ(std::filesystem::exists(log) ? test::ReadBytes(log) : "", before);  // nothing touched
  EXPECT_EQ(first->Wait(std::chrono::milliseconds(500)), -1);                     // still running
  // Killed, the first one leaves the lock behind with the kernel: a new start gets it.
  first.reset();
  auto again = Start({});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  again->Signal(SIGTERM);
  EXPECT_EQ(again->Wait(std::chrono::seconds(5)), 0);
}

}  // namespace
}  // namespace zarvo
