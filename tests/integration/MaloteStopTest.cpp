// A SIGTERM while a Malote call waits for the web service: the call is broken off at once, the
// marker stays where it was, and nothing crashes (the database client keeps off the signal).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <thread>

#include "common/Text.h"
#include "platform/ProfileIni.h"
#include "platform/StopRequest.h"
#include "service/Principa.h"
#include "support/FakeWebService.h"
#include "support/FirebirdPeer.h"

namespace zarvo {
namespace {

TEST(MaloteStop, ASigtermDuringTheCallEndsItAndKeepsTheMarker) {
  test::TFakeWebService web;
  test::TTempDir prog{"zarvo-malote-stop"};
  std::string s = test::ReadBytes(test::SourceDir() / "packaging" / "ZarvoSettings.ini");
  test::WriteBytes(prog / "ZarvoSettings.ini", TProfileIni::WriteInto(s, "WebService", "Host", web.Host()));
  TSettings settings(prog / "ZarvoSettings.ini");
  TFrmPrincipal engine(settings, prog.Path());
  test::TFbFixtureDatabase db("dirorav", "DIRORAV.FDB");
  test::WriteBytes(prog / "ZarvoBackup.ini", "[TFrmPrincipal]\r\nBanco01=" + db.Location() +
                                                 "\r\nNomeBackup01=\r\nAutentica01=Nao\r\nWeb01=S\r\nFilial01=1"
                                                 "\r\nContrato01=\r\nVersaoFB01=\r\n");
  engine.CarregaIni();

  // The web service takes a minute to answer; the signal comes once the call is under way.
  web.Answer("SetZarvoMaloteBusinessByte", test::TFakeAnswer::Result("0").After(std::chrono::seconds(60)));
  std::atomic<bool> arrived{false};
  web.SetLog([&](const test::TFakeRequest& r) {
    if (r.Operation == "SetZarvoMaloteBusinessByte") arrived = true;
  });
  std::thread signaller([&] {
    for (int i = 0; i < 3000 && !arrived; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(::getpid(), SIGTERM);
  });
  auto t0 = std::chrono::steady_clock::now();
  engine.TimerCaixaTimer();
  auto took = std::chrono::steady_clock::now() - t0;
  signaller.join();
  EXPECT_TRUE(arrived);
  EXPECT_TRUE(StopRequested());
  EXPECT_LT(took, std::chrono::seconds(30)) << "the call was not broken off";

  TFbConnection c;
  test::ComoSysdba(c, db.Location());
  TFbQuery q(c);
  q.SetSQL("select PRS_UAM from PROPSISTEMA");
  q.Open();
  EXPECT_EQ(q.FieldByName("PRS_UAM").AsString(), "0");
  auto log = SplitLines(test::ReadBytes(prog / "LogZarvoBusiness.log"));
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.find("-> Erro: ") != std::string::npos;
  })) << ::testing::PrintToString(log);
  // The application is asked to quit once the main thread is back in its loop.
  QCoreApplication::processEvents();
  ClearStopRequest();
}

}  // namespace
}  // namespace zarvo
