// The real ZarvoIPService binary in a temporary program folder: installs with its versioned
// description, reports the address from the fake web service, ends cleanly on SIGTERM and
// uninstalls.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/TextFiles.h"
#include "support/ChildProcess.h"
#include "support/FakeWebService.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

class IpServiceProcess : public ::testing::Test {
 protected:
  test::TTempDir FDir{"zarvo-ip-process"};
  test::TFakeWebService FFake;

  // Starts from the packaged settings and changes only the unit folder and the web service host,
  // so the binary reads the same settings that are installed.
  void SetUp() override {
    std::string settings = test::ReadBytes(test::SourceDir() / "packaging" / "ZarvoSettings.ini");
    auto replace = [&](const std::string& from, const std::string& to) {
      auto at = settings.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      settings.replace(at, from.size(), to);
    };
    replace("UnitDir=/etc/systemd/system", "UnitDir=" + (FDir / "units").string());
    // The newlines on both sides make the match the whole empty Host line and not some key that
    // merely ends in "Host".
    replace("\nHost=\n", "\nHost=" + FFake.Host() + "\n");
    test::WriteBytes(FDir / "ZarvoSettings.ini", settings);
    std::filesystem::create_directories(FDir / "units");
  }

  // ZARVO_PROGRAM_DIR points the binary at the temporary folder, and with PATH pointing nowhere no
  // program can be found by name.
  std::unique_ptr<test::TChildProcess> Start(std::vector<std::string> args) {
    return std::make_unique<test::TChildProcess>(
        (test::BinDir() / "ZarvoIPService").string(), std::move(args),
        std::vector<std::string>{"ZARVO_PROGRAM_DIR=" + FDir.Path().string(), "PATH=/nonexistent"});
  }
};

TEST_F(IpServiceProcess, InstallsReportsStopsOnSigtermAndUninstalls) {
  // The install ends by itself with exit code 0; it writes the unit into the temporary unit folder
  // that SetUp configured.
  ASSERT_EQ(Start({"/INSTALL", "/SILENT"})->Wait(std::chrono::seconds(10)), 0);
  auto unit = FDir / "units" / "ZarvoIP.service";
  ASSERT_TRUE(std::filesystem::exists(unit));
  EXPECT_NE(ReadWholeFile(unit).find("Description=O ZarvoIPService está na versão 14.001\n"), std::string::npos);
  EXPECT_NE(ReadWholeFile(unit).find("ExecStart=" + (test::BinDir() / "ZarvoIPService").string() + "\n"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(FDir / "LogIP.log"));  // an install runs no cycle

  FFake.SetPage("/BuscaIP.aspx", "<span id=\"LblIP\">200.1.2.3|</span>");
  test::WriteBytes(FDir / "ZarvoIP.ini", "[TFrmPrincipal]\r\nNROCONTRATO=12342024\r\n");
  auto service = Start({});
  auto log = FDir / "LogIP.log";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto done = [&] {
    return std::filesystem::exists(log) && ReadWholeFile(log).find("] 200.1.2.3\r\n") != std::string::npos &&
           ReadWholeFile(log).find("] 12342024\r\n[") != std::string::npos;  // the cycle's last write
  };
  // The service writes the log in the background, so the file is polled every 20 ms for up to 30
  // s.
  while (!done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(done()) << (std::filesystem::exists(log) ? ReadWholeFile(log) : "no log");
  int calls = 0;
  for (const auto& r : FFake.Requests()) calls += r.Operation == "ZarvoIP" ? 1 : 0;
  // One ZarvoIP report shows that one full cycle ran in the time waited.
  EXPECT_EQ(calls, 1);
  service->Signal(SIGTERM);
  // SIGTERM must end the service with code 0 within 5 seconds.
  EXPECT_EQ(service->Wait(std::chrono::seconds(5)), 0);

  // The uninstall is given its flags in lowercase with a dash, unlike the install.
  ASSERT_EQ(Start({"-uninstall", "-silent"})->Wait(std::chrono::seconds(10)), 0);
  EXPECT_FALSE(std::filesystem::exists(unit));
}

}  // namespace
}  // namespace zarvo
