#include <gtest/gtest.h>

#include "service/RunLog.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

TTimePoint Fixed() { return FromLocal(2026, 3, 4, 5, 6, 7); }

TEST(RunLog, StampAndLinesAreWrittenWholeWithCrLfAndNoBom) {
  test::TTempDir dir;
  TRunLog log(dir / "LogBackup.log", Fixed);
  EXPECT_EQ(DataHoraLog(Fixed()), "[04/03/2026 05:06:07] ");
  log.Adiciona(" - Inicio");  // no file yet: the first line creates it
  log.Adiciona("mErroBackup ação");
  EXPECT_EQ(test::ReadBytes(log.Arquivo()),
            "[04/03/2026 05:06:07]  - Inicio\r\n[04/03/2026 05:06:07] mErroBackup ação\r\n");
}

TEST(RunLog, SizeRuleAtRunStart) {
  static const struct {
    long long Size;
    bool Deleted;
  } cases[] = {{4999999, false}, {5000000, true}, {5000001, true}, {0, false}};
  for (const auto& c : cases) {
    test::TTempDir dir;
    TRunLog log(dir / "LogBackup.log", Fixed);
    log.Adiciona("old line");
    std::filesystem::resize_file(log.Arquivo(), static_cast<uintmax_t>(c.Size));
    log.IniciaExecucao();
    EXPECT_EQ(TamanhoLog(log.Arquivo()), c.Deleted ? -1 : c.Size) << c.Size;
    EXPECT_TRUE(log.Linhas().empty());
    log.Adiciona("new");  // the first save replaces whatever was kept
    EXPECT_EQ(test::ReadBytes(log.Arquivo()), "[04/03/2026 05:06:07] new\r\n") << c.Size;
  }
}

// The service restarts before every slot (the restart tasks): lines of its start-up, such as a
// listing that failed at boot, go after last night's run instead of erasing it.
TEST(RunLog, LinesBeforeTheFirstRunKeepTheLastRunsLog) {
  test::TTempDir dir;
  test::WriteBytes(dir / "LogBackup.log", "[03/03/2026 22:00:00]  - Backup ontem Finalizado!\r\n");
  TRunLog log(dir / "LogBackup.log", Fixed);
  log.Adiciona(" - Erro na partida");
  log.Adiciona(" - outra");
  EXPECT_EQ(test::ReadBytes(log.Arquivo()),
            "[03/03/2026 22:00:00]  - Backup ontem Finalizado!\r\n[04/03/2026 05:06:07]  - Erro na partida\r\n"
            "[04/03/2026 05:06:07]  - outra\r\n");
  // A run starts a log of its own, as always.
  log.IniciaExecucao();
  log.Adiciona(" - hoje");
  EXPECT_EQ(test::ReadBytes(log.Arquivo()), "[04/03/2026 05:06:07]  - hoje\r\n");
}

TEST(RunLog, MissingFileMeasuresMinusOneAndStartDeletesNothing) {
  test::TTempDir dir;
  TRunLog log(dir / "LogBackup.log", Fixed);
  EXPECT_EQ(TamanhoLog(log.Arquivo()), -1);
  log.IniciaExecucao();
  EXPECT_FALSE(std::filesystem::exists(log.Arquivo()));
}

}  // namespace
}  // namespace zarvo
