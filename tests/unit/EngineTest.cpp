/*
 * Tests the service engine TFrmPrincipal in a temporary directory with its clock fixed by an
 * injected Now. The fixed clock keeps weekday names and log stamps predictable. The tests cover
 * both timers, loading the ini file into the table, slots, hash and weekday, and keeping that
 * state when the file vanishes. They also cover log lines written at once on the main thread or
 * queued from a worker, the slot schedule across a 25-hour day, and the service object's
 * description and start.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <array>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "service/Principa.h"
#include "service/uService.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

class EngineTest : public ::testing::Test {
 protected:
  test::TTempDir FDir;
  // The settings come from the packaging file in the source tree.
  TSettings FSettings{test::SourceDir() / "packaging" / "ZarvoSettings.ini"};
  TTimePoint FNow = FromLocal(2026, 12, 13, 22, 0, 0);  // a Sunday
  // FEngine is declared after FDir, FSettings and FNow because its initialiser reads all three.
  TFrmPrincipal FEngine{FSettings, FDir.Path(), {.Now = [this] { return FNow; }}};

  void WriteIni(const std::string& text) { test::WriteBytes(FDir / "ZarvoBackup.ini", text); }
};

// A slot fires at most once per calendar day, whatever the day's length: on a 25-hour day
// (daylight saving ending) a tick span that starts just before a slot once queued it twice.
TEST(SlotSchedule, EachSlotAtMostOncePerCalendarDayAlsoOnA25HourDay) {
  // The previous TZ is saved so that it can be restored or unset after the check, leaving other
  // tests in their own zone.
  const char* antes = std::getenv("TZ");
  const std::string tzAntes = antes ? antes : "";
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  // 25/10/2026 has 25 hours there.
  const std::array<std::string, 3> horas{"00:30:00", "23:50:00", "  :  :  "};
  // The span runs from just after one midnight to just after the next. The unset third slot never
  // fires, and slot 1 appears once for each calendar day, giving three firings in time order.
  auto v = TFrmPrincipal::Vencidos(horas, FromLocal(2026, 10, 25, 0, 10, 0), FromLocal(2026, 10, 26, 0, 40, 0));
  std::vector<std::pair<int, std::string>> vistos;
  for (const auto& x : v) vistos.push_back({x.Slot, FormatDate(x.Quando) + " " + FormatTime(x.Quando)});
  EXPECT_EQ(vistos, (std::vector<std::pair<int, std::string>>{
                        {1, "25/10/2026 00:30:00"}, {2, "25/10/2026 23:50:00"}, {1, "26/10/2026 00:30:00"}}));
  if (antes)
    ::setenv("TZ", tzAntes.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST_F(EngineTest, BothTimersRunFromCreation) {
  EXPECT_TRUE(FEngine.Timer().isActive());
  // The main timer ticks every second and the second timer every 90 seconds.
  EXPECT_EQ(FEngine.Timer().interval(), 1000);
  EXPECT_TRUE(FEngine.TimerCaixa().isActive());
  EXPECT_EQ(FEngine.TimerCaixa().interval(), 90000);
}

TEST_F(EngineTest, WithoutAFileNothingIsLoaded) {
  FEngine.FormCreate();
  EXPECT_FALSE(FEngine.TblBanco().Active());
  EXPECT_EQ(FEngine.Horario().Hora, "");
  EXPECT_EQ(FEngine.HashIni(), "");
  // The ini path is set even when no file exists.
  EXPECT_EQ(FEngine.mDirIni(), (FDir / "ZarvoBackup.ini").string());
}

TEST_F(EngineTest, LoadFillsTableSlotsHashAndDayAndAMissingFileKeepsThem) {
  WriteIni(
      "[TFrmPrincipal]\r\nBanco01=localhost/3050:/d/DIRORAV.FDB\r\nFilial01=3\r\n"
      "Backup=/b1\r\nHora=22:00:05\r\nBackup2=/b2\r\nHora2=  :  :  \r\n");
  FEngine.FormCreate();
  ASSERT_EQ(FEngine.TblBanco().Count(), 1u);
  EXPECT_EQ(FEngine.TblBanco()[0].Bco_Fil(), 3);
  EXPECT_EQ(FEngine.Horario().Hora, "22:00:05");
  // An unset time is trimmed the same way the slot reader trims it.
  EXPECT_EQ(FEngine.Horario().Hora2, ":  :");
  EXPECT_EQ(FEngine.PastaBackup(1), "/b1");
  EXPECT_EQ(FEngine.PastaBackup(2), "/b2");
  EXPECT_EQ(FEngine.DiaHoje(), "Dom");
  std::string hash = FEngine.HashIni();
  EXPECT_EQ(hash.size(), 32u);

  // After the file is removed, CarregaIni keeps the loaded table and hash instead of clearing
  // them.
  std::filesystem::remove(FDir / "ZarvoBackup.ini");
  FEngine.CarregaIni();
  EXPECT_EQ(FEngine.TblBanco().Count(), 1u);
  EXPECT_EQ(FEngine.HashIni(), hash);
}

TEST_F(EngineTest, LogHookOnTheMainThreadWritesAtOnce) {
  FEngine.LogHook("Upload ok", cltInfo);
  FEngine.LogHook("Falhou", cltError);
  // Each line carries the fixed stamp twice and ends with CR LF.
  EXPECT_EQ(test::ReadBytes(FDir / "LogBackup.log"),
            "[13/12/2026 22:00:00] [13/12/2026 22:00:00][INFO]: Upload ok\r\n"
            "[13/12/2026 22:00:00] [13/12/2026 22:00:00][ERROR]: Falhou\r\n");
}

TEST_F(EngineTest, LogHookFromAnotherThreadIsQueuedToTheMainThreadInOrder) {
  std::thread worker([this] {
    for (int i = 0; i < 50; ++i) FEngine.LogHook("job " + std::to_string(i), i % 2 ? cltInfo : cltError);
  });
  worker.join();
  // Lines logged from a worker thread are queued to the main thread. processEvents delivers them
  // in the order they were logged.
  EXPECT_TRUE(FEngine.RunLog().Linhas().empty());  // nothing touched off the main thread
  QCoreApplication::processEvents();
  const auto& lines = FEngine.RunLog().Linhas();
  ASSERT_EQ(lines.size(), 50u);
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(lines[static_cast<size_t>(i)], "[13/12/2026 22:00:00] [13/12/2026 22:00:00][" +
                                                 std::string(i % 2 ? "INFO" : "ERROR") + "]: job " + std::to_string(i));
  EXPECT_EQ(test::ReadBytes(FDir / "LogBackup.log").size(), [&] {
    size_t n = 0;
    // Each line adds its length plus 2 for the CR LF written to the file.
    for (const auto& l : lines) n += l.size() + 2;
    return n;
  }());
}

TEST(ServiceObject, DescriptionCarriesTheMaskedVersion) {
  EXPECT_EQ(TZarvoBackup::DescriptionText(), "O ZarvoBackupService está na versão 19.003.01");
  test::TTempDir dir;
  TZarvoBackup svc(dir.Path());
  bool started = false;
  // When the service is not installed, start still reports success and no unit file is created.
  svc.ServiceStart(started);  // not installed: nothing created, start still succeeds
  EXPECT_TRUE(started);
  EXPECT_FALSE(std::filesystem::exists(dir / "ZarvoBackup.service"));
}

}  // namespace
}  // namespace zarvo
