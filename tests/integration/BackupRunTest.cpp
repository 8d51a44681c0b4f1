// The backup run and the scheduler of the service engine against the real Firebird server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/mount.h>

#include <atomic>
#include <thread>
#include <functional>
#include <regex>

#include "common/Text.h"
#include "common/Zip.h"
#include "firebird/FbServices.h"
#include "support/FakeWebService.h"
#include "support/TempDir.h"
#include "service/VerificaRestauracao.h"
#include "platform/ProfileIni.h"
#include "platform/StopRequest.h"
#include "service/Principa.h"
#include "support/FirebirdPeer.h"
#include "support/Loopback.h"

namespace zarvo {
namespace {

// The kernel's file system, but full from the N-th write on (0: never), and copying in small
// steps so that a copy is cut off midway.
class TDiscoCheio : public TFileSystemWrapper {
 public:
  // Wraps the real file system. Every call this class does not override passes straight through.
  // FCheioNa starts at 0, so nothing fails until CheioNaEscrita sets a threshold.
  TDiscoCheio() : TFileSystemWrapper(TFileSystem::Real()) {}
  // Sets the failing write and restarts the count, so each call starts a fresh scenario. For
  // example, CheioNaEscrita(3) lets the first two counted calls through and fails the third and
  // every one after it; CheioNaEscrita(0) turns the failures off again.
  void CheioNaEscrita(int n) {
    FCheioNa = n;
    FEscritas = 0;
  }
  // Counts as a write. Once the threshold is reached it returns -1 with errno set, as the kernel
  // does for a full disk; otherwise the real write runs.
  ssize_t Write(int fd, const void* data, size_t size) override {
    return Cheio() ? -1 : TFileSystemWrapper::Write(fd, data, size);
  }
  // Shares the same counter as Write. Each call is capped at 4096 bytes, so a copy larger than
  // that needs several calls, and a threshold above 1 can fail the copy after part of it has been
  // written.
  ssize_t CopyRange(int in, loff_t* pos, int out, size_t size) override {
    return Cheio() ? -1 : TFileSystemWrapper::CopyRange(in, pos, out, std::min<size_t>(size, 4096));
  }

 private:
  int FCheioNa = 0;
  int FEscritas = 0;
  // The pre-increment makes the n-th counted call the first to fail: with FCheioNa = 1 the very
  // first call fails, with 3 the third. With FCheioNa = 0 it never counts or fails.
  bool Cheio() {
    if (FCheioNa == 0 || ++FEscritas < FCheioNa) return false;
    // ENOSPC is what makes the engine's log line carry "No space left on device", which
    // SemEspacoNaCopia looks for.
    errno = ENOSPC;
    return true;
  }
};

// Fixture for the engine's runs. The two fixture databases are built once for the whole suite.
// Each test gets its own program folder, settings whose server backup folder is that folder, a
// clock held in FNow, and an engine whose seams record reports and uploads instead of sending
// them.
class BackupRun : public ::testing::Test {
 protected:
  // Shared by every test of this suite and of BackupReport: created in SetUpTestSuite, dropped in
  // TearDownTestSuite.
  static inline std::unique_ptr<test::TFbFixtureDatabase> FDirorav, FVevivuvi;
  static void SetUpTestSuite() {
    FDirorav = std::make_unique<test::TFbFixtureDatabase>("dirorav", "DIRORAV.FDB");
    FVevivuvi = std::make_unique<test::TFbFixtureDatabase>("vevivuvi", "VEVIVUVI.FDB");
  }
  // The comma operator runs both resets in one statement.
  static void TearDownTestSuite() { FDirorav.reset(), FVevivuvi.reset(); }

  // Holds ZarvoBackup.ini, the server's .FBK files, the run log, the pending-run marker and the
  // slot folders "destino" and "destino2".
  test::TFbWritableDir FProg{"prog"};
  // The settings name FProg as the server's backup folder, which is why the .FBK files the server
  // writes appear directly under FProg.
  TSettings FSettings = test::ShippedSettingsWithServerFolder(FProg.Path());
  // The engine reads the time only through the Now seam, so a test moves time by assigning FNow.
  // The initial 22:00:00 equals the slot times that Load writes.
  TTimePoint FNow = FromLocal(2026, 12, 14, 22, 0, 0);  // a Monday
  std::vector<TFrmPrincipal::TRelatorioBackup> FReports;
  std::vector<std::string> FUploads;
  // Declared before FEngine. Members are destroyed in reverse order, so the file system the engine
  // points to outlives the engine.
  TDiscoCheio FDisco;
  // The upload seam records the archive path. It throws when FErroEnvio is set, and otherwise
  // returns FEnviado. FEnviado and FErroEnvio are declared later, but the lambda reads them only
  // when it is called, after construction.
  TFrmPrincipal FEngine{FSettings,
                        FProg.Path(),
                        {.Now = [this] { return FNow; },
                         .EnviaRelatorio = [this](const TFrmPrincipal::TRelatorioBackup& r) { FReports.push_back(r); },
                         .EnviaArquivo =
                             [this](const std::string& a, const TBancoRow&) {
                               FUploads.push_back(a);
                               // An empty FErroEnvio means the upload raises no error.
                               if (!FErroEnvio.empty()) throw std::runtime_error(FErroEnvio);
                               return FEnviado;
                             },
                         .Arquivos = &FDisco}};
  // What the upload seam answers.
  bool FEnviado = true;
  std::string FErroEnvio;

  // Writes a configuration with the given database rows and three slots. Slot 1 uses the default
  // folder FProg/destino, or slot1 if it is given, at 22:00:00. Slot 2 uses destino2, also at
  // 22:00:00. Slot 3 has no folder and a blank time. CarregaIni then reads the file into FEngine,
  // and only into FEngine: tests with their own engine must call CarregaIni on it too.
  void Load(const std::string& rows, const std::string& slot1 = "") {
    std::string folder = slot1.empty() ? (FProg / "destino").string() : slot1;
    test::WriteBytes(FProg / "ZarvoBackup.ini", "[TFrmPrincipal]\r\n" + rows + "Backup=" + folder +
                                                    "\r\nHora=22:00:00\r\nBackup2=" + (FProg / "destino2").string() +
                                                    "\r\nHora2=22:00:00\r\nBackup3=\r\nHora3=  :  :  \r\n");
    FEngine.CarregaIni();
  }

  // Builds the keys of one numbered database row. Numbers below 10 get a leading zero: Row(1, …)
  // writes Banco01, NomeBackup01 and so on, and Row(12, …) writes Banco12. Every row has
  // Autentica=Nao, Web=S and an empty VersaoFB.
  static std::string Row(int n, const std::string& location, const std::string& nome, int filial = 1,
                         const std::string& contrato = "") {
    std::string nn = (n < 10 ? "0" : "") + std::to_string(n);
    return "Banco" + nn + "=" + location + "\r\nNomeBackup" + nn + "=" + nome + "\r\nAutentica" + nn + "=Nao\r\nWeb" +
           nn + "=S\r\nFilial" + nn + "=" + std::to_string(filial) + "\r\nContrato" + nn + "=" + contrato +
           "\r\nVersaoFB" + nn + "=\r\n";
  }

  // Drops the 22-character stamp from each run-log line. "[" plus a 10-character date, a space, an
  // 8-character time, "]" and a space make 22, so each message begins at " - ".
  std::vector<std::string> LogMessages() {
    std::vector<std::string> r;
    for (const auto& l : FEngine.RunLog().Linhas()) r.push_back(l.substr(22));  // past "[dd/MM/yyyy hh:mm:ss] "
    return r;
  }
  // A run whose copy found the disk full: one line saying so, nothing packed, sent or left.
  void SemEspacoNaCopia(const std::filesystem::path& dest) {
    // Exactly one line: the copy's error stops the database before packing, so no "Finalizado"
    // line follows.
    auto log = LogMessages();
    ASSERT_EQ(log.size(), 1u) << ::testing::PrintToString(log);
    // rfind with position 0 only matches at the start, so it is a starts-with test.
    EXPECT_EQ(log[0].rfind(" - Erro Try Interno - Cannot copy ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("No space left on device"), std::string::npos) << log[0];
    EXPECT_TRUE(FReports.empty());
    EXPECT_TRUE(FUploads.empty());
    // The slot folder is empty: the partly written copy was removed, not left behind.
    EXPECT_TRUE(std::filesystem::is_empty(dest));
  }
};

// Backup/VerifyRestore = 1: the server's backup is restored into a scratch database in the slot
// folder's file system and read before it is packed. A damaged backup is named in the log and
// still packed and sent; a stop ends the run; the scratch folder never stays.
// The test restore hands the backup to the server through the service: a backup file in a
// folder the server cannot enter is verified all the same, its scratch database in the server's.
TEST_F(BackupRun, TheTestRestoreReadsABackupTheServerCannotReach) {
  // Mode 0700 lets only the owner of the folder enter it, so the server process cannot open the
  // file by its path. The verification must still read it through the service.
  test::TTempDir privada("zarvo-verifica-privada");
  ::chmod(privada.Path().c_str(), 0700);
  // The server writes v.fbk into FProg, the backup folder it can reach. The test then copies it
  // into the private folder.
  TFbServices(test::FbServer(), "SYSDBA", test::FbPassword())
      .Backup(FVevivuvi->Path().string(), (FProg / "v.fbk").string(), {});
  std::filesystem::copy_file(FProg / "v.fbk", privada / "v.fbk");
  ::chmod((privada / "v.fbk").c_str(), 0600);
  // The scratch database goes in FProg, the folder given as the last argument. Ok, Erro and
  // Tabelas carry the result.
  TVerificacao v = VerificaRestauracao(test::FbServer(), test::FbPassword(), privada / "v.fbk", FProg.Path());
  EXPECT_TRUE(v.Ok) << v.Erro;
  EXPECT_GT(v.Tabelas, 0);
}

// Three runs with test restore on: a clean one, one whose backup is cut short after the server
// writes it, and one stopped meanwhile. Each case names the log line it must find.
TEST_F(BackupRun, TheTestRestoreVerifiesAGoodBackupNamesADamagedOneAndLeavesNothing) {
  enum class TFalha { Nenhuma, Danifica, Para };
  static const struct {
    const char* Nome;
    TFalha Falha;
    const char* Linha;
  } cases[] = {
      {"good backup", TFalha::Nenhuma, " - Verificação da restauração OK ("},
      {"damaged backup", TFalha::Danifica, " - Erro Verificação - "},
      {"stop meanwhile", TFalha::Para, " - Execução interrompida - o serviço foi parado"},
  };
  // The shipped settings file with two keys changed. The inner WriteInto turns VerifyRestore on,
  // and the outer one points ServerBackupFolder at FProg.
  test::WriteBytes(FProg / "verifica.ini",
                   TProfileIni::WriteInto(TProfileIni::WriteInto(test::ReadBytes(test::SourceDir() / "packaging" /
                                                                                 "ZarvoSettings.ini"),
                                                                 "Backup", "VerifyRestore", "1"),
                                          "Firebird", "ServerBackupFolder", FProg.Path().string()));
  TSettings settings(FProg / "verifica.ini");
  // A new engine for each case, so the phase list and the seams start fresh. FUploads is cleared
  // by hand because it is the fixture's.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Nome);
    std::vector<std::string> fases;
    FUploads.clear();
    TFrmPrincipal engine{settings,
                         FProg.Path(),
                         {.Now = [this] { return FNow; },
                          .EnviaRelatorio = [](const TFrmPrincipal::TRelatorioBackup&) {},
                          .EnviaArquivo =
                              [this](const std::string& a, const TBancoRow&) {
                                FUploads.push_back(a);
                                return true;
                              },
                          .ObservaFase =
                              [&](const std::string& fase, std::chrono::steady_clock::duration) {
                                fases.push_back(fase);
                                if (fase != "backup") return;
                                // ClearStopRequest after the run keeps this stop from reaching the
                                // next case or test.
                                if (c.Falha == TFalha::Para) RequestStop();
                                // Shrinks each server .FBK to three fifths of its size, for
                                // example 10000 bytes to 6000. Path::extension compares
                                // case-sensitively, so only the engine's uppercase ".FBK" files
                                // match.
                                if (c.Falha != TFalha::Danifica) return;
                                // The file the server just wrote, cut short.
                                for (const auto& e : std::filesystem::directory_iterator(FProg.Path()))
                                  if (e.path().extension() == ".FBK")
                                    std::filesystem::resize_file(e.path(), e.file_size() * 3 / 5);
                              }}};
    Load(Row(1, FDirorav->Location(), "loja", 1, "04562016"));
    // Load reloaded FEngine. This engine reads the same file only through its own CarregaIni.
    engine.CarregaIni();
    engine.ExecutaBackup(1);
    ClearStopRequest();

    std::vector<std::string> log;
    for (const auto& l : engine.RunLog().Linhas()) log.push_back(l.substr(22));
    // The first line that starts with the case's expected text.
    auto achada = std::find_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(c.Linha, 0) == 0; });
    ASSERT_NE(achada, log.end()) << ::testing::PrintToString(log);
    if (c.Falha == TFalha::Nenhuma) {
      // At least one table with no leading zero, and seconds with one decimal after a comma, as in
      // "(12 tabelas, 3,4 s)".
      EXPECT_TRUE(std::regex_match(*achada, std::regex(" - Verificação da restauração OK \\([1-9][0-9]* tabelas, "
                                                       "[0-9]+,[0-9] s\\)")))
          << *achada;
      // The full phase order of a successful run with verification.
      EXPECT_EQ(fases, (std::vector<std::string>{"backup", "verificacao", "copia", "compacta", "envio", "relatorio"}));
    }
    if (c.Falha == TFalha::Danifica) {
      // More than the prefix plus five characters: the server's own message follows the prefix.
      EXPECT_GT(achada->size(), std::string(c.Linha).size() + 5) << "the server's message";
      EXPECT_EQ(FUploads.size(), 1u) << "a backup that failed its test is still sent";
    }
    if (c.Falha == TFalha::Para) {
      EXPECT_TRUE(FUploads.empty());
    }
    // Whatever the case, no scratch entry starting ".zarvo-verify-" is left in the slot folder.
    for (const auto& e : std::filesystem::directory_iterator(FProg / "destino")) {
      EXPECT_NE(e.path().filename().string().rfind(".zarvo-verify-", 0), 0u) << e.path();
    }
  }
}

// Row 1 has a blank name, so its file name comes from NomeDoBanco of its path. Row 2's "loja" is
// uppercased. The pattern is slot-branch-day-name, with the branch in two digits: slot 1, branch
// 1, Monday gives 1-01-Seg-LOJA. Row 1's branch 07 is not the Row default of 1; it was read from
// the database, as the checks on TblBanco below show.
TEST_F(BackupRun, BacksUpPacksAndReportsEachDatabase) {
  Load(Row(1, FDirorav->Location(), "") + Row(2, FVevivuvi->Location(), "loja"));
  FEngine.ExecutaBackup(1);

  std::string b1 = "1-07-Seg-" + NomeDoBanco(FDirorav->Path().string());
  std::string b2 = "1-01-Seg-LOJA";
  // The server's .FBK files stay in FProg. Only the copy under destino is removed once packed.
  EXPECT_TRUE(std::filesystem::exists(FProg / (b1 + ".FBK")));
  EXPECT_TRUE(std::filesystem::exists(FProg / (b2 + ".FBK")));
  // Archive names are the lowercased base name: 1-01-Seg-LOJA becomes 1-01-seg-loja.zip.
  auto zip1 = FProg / "destino" / LowerCase(b1 + ".zip");
  auto zip2 = FProg / "destino" / LowerCase(b2 + ".zip");
  ASSERT_TRUE(std::filesystem::exists(zip1));
  ASSERT_TRUE(std::filesystem::exists(zip2));
  EXPECT_FALSE(std::filesystem::exists(FProg / "destino" / (b1 + ".FBK")));  // the copy is deleted once packed
  auto entries = ListZip(zip2);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, LowerCase(b2 + ".fbk"));
  // Zip method 8 is deflate: the entry is compressed, not stored.
  EXPECT_EQ(entries[0].Method, 8);

  // The archive's entry restores to a working database with the same rows.
  test::TFbScratchFile fbk("R.FBK"), restored("R.FDB");
  ExtractZipEntry(zip2, entries[0].Name, fbk.Path());
  TFbRestoreOptions porServico;
  porServico.FromClient = true;  // the extracted file is private (0600)
  TFbServices(test::FbServer(), "SYSDBA", test::FbPassword())
      .Restore(fbk.Path().string(), restored.Path().string(), porServico);
  auto count = [](const std::string& location) {
    TFbConnection c;
    test::ComoSysdba(c, location);
    TFbQuery q(c);
    q.SetSQL("select count(*) as N from FILIAL");
    q.Open();
    return q.FieldByName("N").AsInteger();
  };
  // The restored database has as many FILIAL rows as the database it came from.
  EXPECT_EQ(count(restored.Location()), count(FVevivuvi->Location()));

  // Uploads follow the row order, row 1 first.
  ASSERT_EQ(FUploads.size(), 2u);
  EXPECT_EQ(FUploads[0], zip1.string());
  ASSERT_EQ(FReports.size(), 2u);
  // Row 1 had no contract and branch 1 in the file. Contract, branch and system code here come
  // from identifying the database; 6 and 5 match CodigoSistema for DIRORAV and VEVIVUVI.
  EXPECT_EQ(FReports[0].Contrato, "01232015");
  EXPECT_EQ(FReports[0].Filial, 7);
  EXPECT_EQ(FReports[0].Sistema, 6);
  // TamanhoZip is the archive's size on disk, narrowed to int32_t.
  EXPECT_EQ(FReports[0].TamanhoZip, static_cast<int32_t>(std::filesystem::file_size(zip1)));
  EXPECT_NE(FReports[0].Origem.find('|'), std::string::npos);
  EXPECT_EQ(FReports[1].Contrato, "04562016");
  EXPECT_EQ(FReports[1].Sistema, 5);
  // Identification filled the table for the rest of this load.
  EXPECT_EQ(FEngine.TblBanco()[0].bco_cto(), "01232015");
  EXPECT_EQ(FEngine.TblBanco()[0].Bco_Fil(), 7);

  // One "Finalizado" line for each database, naming the slot folder and the mixed-case base name
  // without extension.
  auto log = LogMessages();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], " - Backup " + (FProg / "destino" / b1).string() + " Finalizado!");
  EXPECT_EQ(log[1], " - Backup " + (FProg / "destino" / b2).string() + " Finalizado!");
}

// Row 1 names a database file that does not exist on the test server; row 2 names a text file, not
// a database. The log must hold exactly three lines: row 1's error, a bare "mErroBackup", and one
// "Finalizado" for row 1's name under FProg. Nothing is copied to destino, uploaded or reported.
TEST_F(BackupRun, ServerFailureIsMarkedAndNothingIsCopiedUploadedOrReported) {
  std::string missing = test::FbServer() + ":" + (FProg / "NAO_EXISTE.FDB").string();
  Load(Row(1, missing, "x", 3, "01232015") + Row(2, "LOCALHOST:/x/NOTES.TXT", "y"));
  FEngine.ExecutaBackup(1);
  auto log = LogMessages();
  ASSERT_EQ(log.size(), 3u) << ::testing::PrintToString(log);
  // The server refuses either at the start or while it runs, as its timing goes.
  EXPECT_TRUE(log[0].rfind("mErroBackup - ", 0) == 0 || log[0].rfind(" - ServiceStart - ", 0) == 0)
      << ::testing::PrintToString(log);
  EXPECT_NE(log[0].find("NAO_EXISTE.FDB"), std::string::npos);
  EXPECT_EQ(log[1], "mErroBackup");
  EXPECT_EQ(log[2], " - Backup " + (FProg / "1-03-Seg-X").string() + " Finalizado!");
  // The slot folder exists but holds nothing.
  EXPECT_TRUE(std::filesystem::is_empty(FProg / "destino"));
  EXPECT_TRUE(FUploads.empty());
  EXPECT_TRUE(FReports.empty());
}

// Branch 7 is padded to "07", branch 123 keeps its three digits, and a folder with a trailing
// slash gives the same path. A name of blanks falls back to the name taken from the database path.
TEST_F(BackupRun, NamesBranchesAndFolders) {
  static const struct {
    int Filial;
    const char* Nome;
    const char* Folder;
    const char* Expected;
  } cases[] = {
      {7, "loja", "destino", "1-07-Seg-LOJA"},
      {123, "loja", "destino/", "1-123-Seg-LOJA"},
      {1, "   ", "destino", "1-01-Seg-"},  // name from the path, completed below
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    Load(Row(1, FVevivuvi->Location(), c.Nome, c.Filial, "04562016"), (FProg / c.Folder).string());
    FEngine.ExecutaBackup(1);
    std::string expected = c.Expected;
    // An expected name that ends in '-' is completed with NomeDoBanco of the fixture's path.
    if (expected.back() == '-') expected += NomeDoBanco(FVevivuvi->Path().string());
    EXPECT_TRUE(std::filesystem::exists(FProg / "destino" / LowerCase(expected + ".zip")));
    // mNomeArq and mArquivo keep the last run's base name and its full path under the slot folder,
    // without the trailing slash.
    EXPECT_EQ(FEngine.mNomeArq(), expected);
    EXPECT_EQ(FEngine.mArquivo(), (FProg / "destino" / expected).string());
  }
}

TEST_F(BackupRun, PackingWithoutACopyKeepsLastWeeksArchiveAndSaysWhy) {
  Load("");
  std::filesystem::create_directories(FProg / "destino");
  test::WriteBytes(FProg / "destino" / "1-01-seg-x.zip", "last week");
  // No copy exists under this base name, so packing fails and returns false. The existing archive
  // of the same lowercased name keeps its bytes.
  EXPECT_FALSE(FEngine.CompactaBackup((FProg / "destino" / "1-01-Seg-X").string()));
  EXPECT_EQ(test::ReadBytes(FProg / "destino" / "1-01-seg-x.zip"), "last week");
  auto log = LogMessages();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind(" - Erro CompactaBackup - ", 0), 0u) << log[0];
}

TEST_F(BackupRun, AFolderThatCannotBeMadeSendsTheCopyToTheFallback) {
  // A folder under /proc cannot be created, so the run falls back to FProg/ZarvoBackup and still
  // finishes and reports.
  Load(Row(1, FVevivuvi->Location(), "loja", 1, "04562016"), "/proc/zarvo-nao-pode");
  FEngine.ExecutaBackup(1);
  EXPECT_TRUE(std::filesystem::exists(FProg / "ZarvoBackup" / "1-01-seg-loja.zip"));
  auto log = LogMessages();
  ASSERT_EQ(log.size(), 1u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], " - Backup " + (FProg / "ZarvoBackup" / "1-01-Seg-LOJA").string() + " Finalizado!");
  ASSERT_EQ(FReports.size(), 1u);
}

TEST_F(BackupRun, AnEmptyDestinationEndsTheRun) {
  // Backup= is empty: the run stops at making the folder, with one line.
  test::WriteBytes(FProg / "ZarvoBackup.ini",
                   "[TFrmPrincipal]\r\n" + Row(1, FVevivuvi->Location(), "a") + "Backup=\r\nHora=22:00:00\r\n");
  FEngine.CarregaIni();
  FEngine.ExecutaBackup(1);
  auto log = LogMessages();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind(" - Erro Try Geral - Unable to create directory", 0), 0u) << log[0];
}

// A tick at 21:59:59 runs nothing. The tick at 22:00:00 runs slot 1 only, although slot 2 has the
// same time. The timer is active again after the run.
TEST_F(BackupRun, SchedulerRunsTheFirstMatchingSlotAndReloadsOnlyOnChange) {
  Load("");  // no databases: a run only makes its folder
  FNow = FromLocal(2026, 12, 14, 21, 59, 59);
  FEngine.TimerTimer();
  EXPECT_FALSE(std::filesystem::exists(FProg / "destino"));
  FNow = FromLocal(2026, 12, 14, 22, 0, 0);
  FEngine.TimerTimer();
  EXPECT_TRUE(std::filesystem::exists(FProg / "destino"));
  EXPECT_FALSE(std::filesystem::exists(FProg / "destino2"));  // same time: only slot 1
  EXPECT_TRUE(FEngine.Timer().isActive());

  // Same bytes: no reload (the table keeps what the run filled in); changed bytes: reload.
  std::string hash = FEngine.HashIni();
  // Marks the table so a reload would show: one appended row stays only if the file is not read
  // again.
  FEngine.TblBanco().Recreate();
  FEngine.TblBanco().Append().SetBco_Des("MARK");
  // The same bytes give the same hash, so the tick leaves the marked table alone.
  test::WriteBytes(FProg / "ZarvoBackup.ini", test::ReadBytes(FProg / "ZarvoBackup.ini"));
  FEngine.TimerTimer();
  EXPECT_EQ(FEngine.TblBanco().Count(), 1u);
  // A new file with no rows, slot 1 blank and slot 2 at "1:00:00", which is not padded to two
  // digits. A tick at exactly 01:00:00 must still run nothing.
  test::WriteBytes(FProg / "ZarvoBackup.ini", "[TFrmPrincipal]\r\nHora=  :  :  \r\nHora2=1:00:00\r\n");
  FNow = FromLocal(2026, 12, 14, 1, 0, 0);
  std::filesystem::remove_all(FProg / "destino");
  // Starts a fresh run log, so the lines checked below are this tick's only.
  FEngine.RunLog().IniciaExecucao();
  FEngine.TimerTimer();
  EXPECT_NE(FEngine.HashIni(), hash);
  EXPECT_EQ(FEngine.TblBanco().Count(), 0u);
  // Unset and unpadded times never fire: no run, and the change says why nothing will happen.
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{" - A configuração alterada não tem nenhum banco de dados",
                                                     " - A configuração alterada não tem nenhum horário de backup"}));
  // A further tick with the same file adds no line.
  FEngine.TimerTimer();
  EXPECT_EQ(LogMessages().size(), 2u);  // said once
}

// Each case puts something unusable where the configuration is read and ticks twice. Exactly one
// line must name the file and the reason, and the loaded table, its hash and the timer must stay
// as they were.
TEST_F(BackupRun, AConfigurationFileTooLargeOrUnreadableIsRefusedOnceAndTheLoadedOneKept) {
  Load(Row(1, FVevivuvi->Location(), "loja"));
  FNow = FromLocal(2026, 12, 14, 10, 0, 0);  // no slot due
  const std::string hash = FEngine.HashIni();
  static const struct {
    const char* Name;
    std::function<void(const std::filesystem::path&)> Make;
    const char* Reason;
  } cases[] = {
      {"larger than 1 MiB",
       [](const std::filesystem::path& f) { test::WriteBytes(f, "[TFrmPrincipal]\r\n" + std::string(1 << 20, ';')); },
       "mais que o limite de 1048576"},
      {"a folder in its place",
       [](const std::filesystem::path& f) {
         std::filesystem::remove(f);
         std::filesystem::create_directories(f);
       },
       "não é um arquivo comum"},
      // What another account could plant where the root service reads its configuration.
      {"a link to another file",
       [this](const std::filesystem::path& f) {
         // The link's target holds a row naming another server. The table keeping one row shows
         // that this row was never loaded.
         test::WriteBytes(FProg / "segredo", "[TFrmPrincipal]\r\nBanco01=OUTRO:/x.fdb\r\n");
         std::filesystem::create_symlink(FProg / "segredo", f);
       },
       "é um link simbólico"},
      {"a FIFO", [](const std::filesystem::path& f) { ::mkfifo(f.c_str(), 0600); }, "não é um arquivo comum"},
      {"group-writable",
       [](const std::filesystem::path& f) {
         test::WriteBytes(f, "[TFrmPrincipal]\r\n");
         ::chmod(f.c_str(), 0664);
       },
       "pode ser alterado por outros usuários (modo 0664)"},
      {"another owner",
       [](const std::filesystem::path& f) {
         test::WriteBytes(f, "[TFrmPrincipal]\r\n");
         // Giving the file to another account needs root. A failed chown records a fatal failure
         // with the reason, and returns from the lambda only.
         ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0) << "needs root";
       },
       "pertence a outro usuário (uid 65534)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto ini = FProg / "ZarvoBackup.ini";
    // remove_all, because the previous case may have left a folder. On a link it removes the link
    // and not its target.
    std::filesystem::remove_all(ini);
    FEngine.RunLog().IniciaExecucao();
    c.Make(ini);
    // Two ticks on the same refused file: the second must add nothing.
    FEngine.TimerTimer();
    FEngine.TimerTimer();
    auto log = LogMessages();
    ASSERT_EQ(log.size(), 1u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0].rfind(" - Arquivo de configuração " + ini.string() + " ignorado - ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find(c.Reason), std::string::npos) << log[0];
    EXPECT_EQ(FEngine.HashIni(), hash);
    EXPECT_EQ(FEngine.TblBanco().Count(), 1u);
    EXPECT_TRUE(FEngine.Timer().isActive());
  }
}

// A missing configuration file is said once, not at every tick, and again when it comes back.
TEST_F(BackupRun, AMissingConfigurationFileIsSaidOnceAndWhenItComesBack) {
  Load(Row(1, FVevivuvi->Location(), "loja"));
  FNow = FromLocal(2026, 12, 14, 10, 0, 0);  // no slot due
  const auto ini = FProg / "ZarvoBackup.ini";
  const std::string texto = test::ReadBytes(ini);
  FEngine.RunLog().IniciaExecucao();
  // With the file gone, three ticks give one line, and the table loaded before stays.
  std::filesystem::remove(ini);
  for (int i = 0; i < 3; ++i) FEngine.TimerTimer();
  EXPECT_EQ(LogMessages(), std::vector<std::string>{" - Arquivo de configuração " + ini.string() + " não encontrado"});
  EXPECT_EQ(FEngine.TblBanco().Count(), 1u);  // the loaded configuration stays
  // The same text put back: the first tick says it was found again, and the second adds nothing.
  test::WriteBytes(ini, texto);
  FEngine.TimerTimer();
  FEngine.TimerTimer();
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{" - Arquivo de configuração " + ini.string() + " não encontrado",
                                                     " - Arquivo de configuração " + ini.string() +
                                                         " encontrado novamente"}));
}

// Rows numbered 100 and above are not served: the service says so once, naming the first.
TEST_F(BackupRun, ARowNumberedAHundredIsRefusedWithALine) {
  // The log is started before Load so that the line written while loading is kept.
  FEngine.RunLog().IniciaExecucao();
  // Banco100 is written by hand, since Row pads only numbers below 10. It and any later rows are
  // left out, and row 1 alone is loaded.
  Load(Row(1, FVevivuvi->Location(), "loja") + "Banco100=LOCALHOST:/d/X.FDB\r\nNomeBackup100=X\r\n");
  EXPECT_EQ(FEngine.TblBanco().Count(), 1u);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{" - Arquivo de configuração " + (FProg / "ZarvoBackup.ini").string() +
                                                    ": Banco100 e as linhas seguintes ignoradas - o arquivo serve no "
                                                    "máximo 99 bancos de dados"});
}

// System codes come from the database path: MELU 4, VEVIVUVI 5, DIRORAV 6, LEDGER 1, KOVRA 7, any
// other name 99, in either case. x.fdb under a melu folder gives 4, while DIRORAV.FDB under a MELU
// folder gives 6.
TEST(BackupHelpers, SystemCodesSizesAndOrigin) {
  static const struct {
    const char* Path;
    int Code;
  } cases[] = {
      {"/srv/MELU.FDB", 4},   {"/srv/melu/x.fdb", 4}, {"/srv/VEVIVUVI.FDB", 5}, {"/srv/Dirorav.fdb", 6},
      {"/srv/LEDGER.FDB", 1}, {"/srv/KOVRA.FDB", 7},  {"/srv/OUTRO.FDB", 99},   {"/MELU/DIRORAV.FDB", 6},
  };
  for (const auto& c : cases) EXPECT_EQ(TFrmPrincipal::CodigoSistema(c.Path), c.Code) << c.Path;
  test::TTempDir dir;
  test::WriteBytes(dir / "a.zip", std::string(1234, 'a'));
  // The size in bytes of the file as written, 1234. A missing file throws instead of giving 0.
  EXPECT_EQ(TFrmPrincipal::TamanhoArquivo((dir / "a.zip").string()), 1234u);
  EXPECT_THROW(TFrmPrincipal::TamanhoArquivo((dir / "none.zip").string()), std::runtime_error);
  // The station origin holds a '|' and does not begin with it.
  auto origem = TFrmPrincipal::OrigemEstacao();
  EXPECT_NE(origem.find('|'), std::string::npos);
  EXPECT_NE(origem.front(), '|');
}

// Two ways an upload fails to complete: the seam answers false, or it throws. In both, no report
// is sent, the log says the archive did not reach the cloud, and a thrown error's message is
// logged first.
TEST_F(BackupRun, AnUploadThatDidNotCompleteIsNotReported) {
  static const struct {
    const char* Name;
    bool Enviado;
    const char* Erro;
    const char* Line;  // the line before the report's reason
  } cases[] = {
      {"pieces missing in the cloud", false, "", nullptr},
      {"an error in the upload", true, "store unreachable", " - EnviaBackupAzure - store unreachable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FReports.clear();
    FEnviado = c.Enviado;
    // A nonempty error makes the seam throw even though Enviado is true.
    FErroEnvio = c.Erro;
    Load(Row(1, FVevivuvi->Location(), "loja", 1, "04562016"));
    FEngine.ExecutaBackup(1);
    EXPECT_TRUE(FReports.empty());
    auto log = LogMessages();
    const std::string zip = (FProg / "destino" / "1-01-seg-loja.zip").string();
    std::vector<std::string> expected;
    if (c.Line) expected.push_back(c.Line);
    expected.push_back(" - Relatório não enviado - o backup " + zip + " não chegou completo à nuvem");
    expected.push_back(" - Backup " + (FProg / "destino" / "1-01-Seg-LOJA").string() + " Finalizado!");
    EXPECT_EQ(log, expected);
  }
}

// Plants files in the slot folder: leftovers of cut-off runs and files that are not the engine's.
// RecuperaPendencias must remove exactly the leftovers. The pieces and manifest beside
// 3-01-qui-loja.zip go, while those of relatorio stay although relatorio.zip is there.
// 2-01-Qua-LOJA.FBK goes, while lowercase 2-01-qua-loja.fbk and 1-backup-manual.FBK stay.
TEST_F(BackupRun, LeftoversOfInterruptedRunsGoAndTheirTraceIsLogged) {
  const auto dest = FProg / "destino";
  std::filesystem::create_directories(dest);
  // What killed runs leave, and what belongs to someone else.
  static const struct {
    const char* Name;
    bool Leftover;
  } files[] = {
      {"1-01-seg-loja.zip.tmp99999999", true},  // a packing of an earlier version
      {"1-01-seg-loja.zip.tmpAb3xYz", true},    // a packing that was cut off
      {"1-01-Ter-LOJA.FBK.part", true},         // a copy cut off
      {"2-01-Qua-LOJA.FBK", true},              // the copy of a packing that failed
      {"3-01-qui-loja.zip", false},             // an archive
      {"3-01-qui-loja.0001", true},             // its pieces and manifest
      {"3-01-qui-loja.fmd", true},
      {"relatorio.0001", false},  // no archive of that name
      {"relatorio.zip", false},
      {"relatorio.fmd", false},
      {"1-backup-manual.FBK", false},  // the shop's own files
      {"2-01-qua-loja.fbk", false},
      {"notas.txt", false},
  };
  for (const auto& f : files) test::WriteBytes(dest / f.Name, "x");
  // The pending-run marker of a run that never ended. RecuperaPendencias logs its start text and
  // deletes it.
  test::WriteBytes(FProg / "ExecucaoBackup.pendente", "14/12/2026 21:00:00 - 2");
  Load("");
  FEngine.RecuperaPendencias();
  for (const auto& f : files) EXPECT_EQ(std::filesystem::exists(dest / f.Name), !f.Leftover) << f.Name;
  EXPECT_FALSE(std::filesystem::exists(FProg / "ExecucaoBackup.pendente"));
  EXPECT_EQ(LogMessages(), std::vector<std::string>{" - A execução de backup iniciada em 14/12/2026 21:00:00 - 2 não "
                                                    "terminou (o serviço foi interrompido)"});

  // Only the date is taken from the marker: a link to a secret puts nothing of it in the log.
  test::WriteBytes(FProg / "segredo", "senha=plindorax");
  // The marker is now a link to another file. The log shows "(data ilegível)" instead of anything
  // read through it, and the target keeps its content.
  std::filesystem::create_symlink(FProg / "segredo", FProg / "ExecucaoBackup.pendente");
  FEngine.RunLog().IniciaExecucao();
  FEngine.RecuperaPendencias();
  EXPECT_EQ(LogMessages(), std::vector<std::string>{" - A execução de backup iniciada em (data ilegível) não terminou "
                                                    "(o serviço foi interrompido)"});
  EXPECT_EQ(test::ReadBytes(FProg / "segredo"), "senha=plindorax");

  // A run leaves no marker once it ended.
  FEngine.ExecutaBackup(1);
  EXPECT_FALSE(std::filesystem::exists(FProg / "ExecucaoBackup.pendente"));
}

// The server's backup file lies in a folder its account may write: replaced by a link before
// the copy, nothing of the link's target is packed or sent, and the run says why.
TEST_F(BackupRun, AServerBackupFileReplacedByALinkIsRefused) {
  test::WriteBytes(FProg / "segredo", "senha=plindorax");
  // The phase seam replaces each server .FBK with a link right after the backup phase, before the
  // engine copies it.
  TFrmPrincipal engine{FSettings,
                       FProg.Path(),
                       {.Now = [this] { return FNow; },
                        .EnviaRelatorio = [this](const TFrmPrincipal::TRelatorioBackup& r) { FReports.push_back(r); },
                        .EnviaArquivo =
                            [this](const std::string& a, const TBancoRow&) {
                              FUploads.push_back(a);
                              return true;
                            },
                        .ObservaFase =
                            [this](const std::string& fase, std::chrono::steady_clock::duration) {
                              if (fase != "backup") return;
                              for (const auto& e : std::filesystem::directory_iterator(FProg.Path()))
                                if (e.path().extension() == ".FBK") {
                                  std::filesystem::remove(e.path());
                                  std::filesystem::create_symlink(FProg / "segredo", e.path());
                                }
                            }}};
  // Only slot 1 is set, and slots 2 and 3 are blank.
  test::WriteBytes(FProg / "ZarvoBackup.ini",
                   "[TFrmPrincipal]\r\n" + Row(1, FVevivuvi->Location(), "loja", 1, "04562016") + "Backup=" +
                       (FProg / "destino").string() +
                       "\r\nHora=22:00:00\r\nBackup2=\r\nHora2=  :  :  \r\nBackup3=\r\nHora3=  :  :  \r\n");
  engine.CarregaIni();
  engine.ExecutaBackup(1);
  EXPECT_TRUE(FUploads.empty());
  EXPECT_TRUE(FReports.empty());
  // The error_code overload does not throw if destino was never made; the loop then simply reads
  // nothing.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(FProg / "destino", ec))
    EXPECT_EQ(test::ReadBytes(e.path()).find("plindorax"), std::string::npos) << e.path();
  // The log file on disk is checked as well as the messages in memory: it names the refusal and
  // holds none of the target's text.
  const std::string log = test::ReadBytes(FProg / "LogBackup.log");
  EXPECT_NE(log.find("foi recusado: é um link simbólico"), std::string::npos) << log;
  EXPECT_EQ(log.find("plindorax"), std::string::npos) << log;
}

TEST_F(BackupRun, ACopyThatFindsNoRoomSaysSo) {
  const auto dest = FProg / "destino";
  std::filesystem::create_directories(dest);
  // Mounting needs privileges. Without them the test is skipped, and its non-root twin below
  // covers the case.
  if (::mount("tmpfs", dest.c_str(), "tmpfs", 0, "size=8k") != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  // The unmount runs when the scope ends, even if an assertion in SemEspacoNaCopia returns early.
  // MNT_DETACH detaches the mount even while it is still busy.
  struct TUmount {
    std::filesystem::path At;
    ~TUmount() { ::umount2(At.c_str(), MNT_DETACH); }
  } umount{dest};
  Load(Row(1, FVevivuvi->Location(), "loja", 1, "04562016"));
  FEngine.ExecutaBackup(1);
  SemEspacoNaCopia(dest);
}

// The same without root: the disk fills at the first write of the copy, or after some.
TEST_F(BackupRun, ACopyCutOffByAFullDiskLeavesNothingAndSaysWhy) {
  const auto dest = FProg / "destino";
  Load(Row(1, FVevivuvi->Location(), "loja", 1, "04562016"));
  // The disk fills at the first counted write, then at the third. Because CopyRange is capped at
  // 4096 bytes per call, the second threshold can cut the copy after some of it was written.
  for (int escrita : {1, 3}) {
    SCOPED_TRACE("full at write " + std::to_string(escrita));
    // A fresh log each round, so that SemEspacoNaCopia sees one line.
    FEngine.RunLog().IniciaExecucao();
    FDisco.CheioNaEscrita(escrita);
    FEngine.ExecutaBackup(1);
    SemEspacoNaCopia(dest);
  }
}

TEST_F(BackupRun, ADatabaseThatCannotBeIdentifiedIsBackedUpButNeitherUploadedNorReported) {
  // A new database without the tables identification reads. Its backup is packed, but with no
  // contract it is neither uploaded nor reported.
  test::TFbTestDatabase semErp("SEMERP.FDB");
  Load(Row(1, semErp.Location(), "semerp"));
  FEngine.ExecutaBackup(1);
  EXPECT_TRUE(FUploads.empty());
  EXPECT_TRUE(FReports.empty());
  const auto zip = FProg / "destino" / "1-01-seg-semerp.zip";
  EXPECT_TRUE(std::filesystem::exists(zip));
  auto log = LogMessages();
  ASSERT_EQ(log.size(), 3u) << ::testing::PrintToString(log);
  // The identification error comes first, then the reason nothing was sent, then the usual end
  // line.
  EXPECT_EQ(log[0].rfind(" - Erro BuscaFilial: ", 0), 0u) << log[0];
  EXPECT_EQ(log[1], " - Envio não realizado - o backup " + zip.string() +
                        " não tem contrato (o banco não foi identificado); nada foi enviado nem relatado");
  EXPECT_EQ(log[2], " - Backup " + (FProg / "destino" / "1-01-Seg-SEMERP").string() + " Finalizado!");
}

// The engine busy (a long upload, a hung call) while a slot's time passes.
TEST_F(BackupRun, ASlotPassedWhileBusyRunsLateTheSameDayAndIsReportedMissedTheNextDay) {
  Load("");  // no databases: a run only makes its folder
  // The tick at 21:30 runs nothing. The next tick, at 22:40, runs slot 1 late and logs the delay;
  // slot 2, at the same time, does not run.
  FNow = FromLocal(2026, 12, 14, 21, 30, 0);
  FEngine.TimerTimer();
  FNow = FromLocal(2026, 12, 14, 22, 40, 0);  // the next tick, 70 minutes later
  FEngine.TimerTimer();
  EXPECT_TRUE(std::filesystem::exists(FProg / "destino"));
  EXPECT_FALSE(std::filesystem::exists(FProg / "destino2"));  // the same time: only slot 1
  EXPECT_EQ(LogMessages(), std::vector<std::string>{" - O backup do horário 1 (22:00:00) começou atrasado, às "
                                                    "22:40:00: o serviço estava ocupado"});
  // FNow is unchanged, so the slot that already ran is not run again.
  FEngine.TimerTimer();  // the same second again: nothing runs twice
  EXPECT_EQ(LogMessages().size(), 1u);

  // Busy past midnight: yesterday's slot is not run today, and the log says so.
  std::filesystem::remove_all(FProg / "destino");
  FEngine.RunLog().IniciaExecucao();
  // The last tick before 22:00 on the 15th, and the next one on the 16th at 08:00. The slot passed
  // the day before, so it is logged as missed with its date and not run.
  FNow = FromLocal(2026, 12, 15, 21, 59, 0);
  FEngine.TimerTimer();
  FNow = FromLocal(2026, 12, 16, 8, 0, 0);
  FEngine.TimerTimer();
  EXPECT_FALSE(std::filesystem::exists(FProg / "destino"));
  EXPECT_EQ(LogMessages(), std::vector<std::string>{" - O backup do horário 1 (22:00:00) de 15/12/2026 não foi "
                                                    "executado: o serviço estava ocupado"});
}

// A database whose archive cannot be made: nothing is measured, uploaded or reported for it,
// and the next database goes on as usual. The timer is off for the whole run.
TEST_F(BackupRun, APackingFailureSkipsThatDatabaseOnlyAndTheTimerRestsDuringTheRun) {
  std::vector<bool> timerDuringUploads;
  // The upload seam records whether the timer is running. It reads engine only when called, after
  // the engine is constructed.
  TFrmPrincipal engine{FSettings,
                       FProg.Path(),
                       {.Now = [this] { return FNow; },
                        .EnviaRelatorio = [this](const TFrmPrincipal::TRelatorioBackup& r) { FReports.push_back(r); },
                        .EnviaArquivo =
                            [&](const std::string& a, const TBancoRow&) {
                              FUploads.push_back(a);
                              timerDuringUploads.push_back(engine.Timer().isActive());
                              return true;
                            }}};
  test::WriteBytes(FProg / "ZarvoBackup.ini",
                   "[TFrmPrincipal]\r\n" + Row(1, FVevivuvi->Location(), "um", 1, "04562016") +
                       Row(2, FVevivuvi->Location(), "dois", 1, "04562016") + "Backup=" + (FProg / "destino").string() +
                       "\r\nHora=22:00:00\r\nBackup2=\r\nHora2=  :  :  \r\nBackup3=\r\nHora3=  :  :  \r\n");
  engine.CarregaIni();
  // The first archive's name is taken by a folder: its packing fails.
  std::filesystem::create_directories(FProg / "destino" / "1-01-seg-um.zip" / "ocupado");
  FNow = FromLocal(2026, 12, 14, 21, 59, 59);
  engine.TimerTimer();
  FNow = FromLocal(2026, 12, 14, 22, 0, 0);
  engine.TimerTimer();
  EXPECT_EQ(FUploads, std::vector<std::string>{(FProg / "destino" / "1-01-seg-dois.zip").string()});
  ASSERT_EQ(FReports.size(), 1u);
  // The timer was stopped during the one upload, and is active again after the run.
  EXPECT_EQ(timerDuringUploads, std::vector<bool>{false});
  EXPECT_TRUE(engine.Timer().isActive());
  std::vector<std::string> log;
  for (const auto& l : engine.RunLog().Linhas()) log.push_back(l.substr(22));
  // The packing error, then one end line for each database, the failed one included.
  ASSERT_EQ(log.size(), 3u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0].rfind(" - Erro CompactaBackup - ", 0), 0u) << log[0];
  EXPECT_EQ(log[1], " - Backup " + (FProg / "destino" / "1-01-Seg-UM").string() + " Finalizado!");
  EXPECT_EQ(log[2], " - Backup " + (FProg / "destino" / "1-01-Seg-DOIS").string() + " Finalizado!");
}

// The service's own report through the real web-service client, to host: an engine whose
// upload always succeeds, with one database whose slot folder is "destino".
class BackupReport : public BackupRun {
 protected:
  std::unique_ptr<TSettings> FReportSettings;
  // Writes a settings file into FDir with the web service host set to host and the server backup
  // folder set to FProg, then builds an engine with only the clock and upload seams. The report is
  // not replaced by a seam. The settings are held in the fixture for the rest of the test, and a
  // second call replaces them.
  std::unique_ptr<TFrmPrincipal> Engine(const std::string& host) {
    test::WriteBytes(FDir / "ZarvoSettings.ini",
                     TProfileIni::WriteInto(
                         TProfileIni::WriteInto(test::ReadBytes(test::SourceDir() / "packaging" / "ZarvoSettings.ini"),
                                                "WebService", "Host", host),
                         "Firebird", "ServerBackupFolder", FProg.Path().string()));
    FReportSettings = std::make_unique<TSettings>(FDir / "ZarvoSettings.ini");
    auto engine = std::make_unique<TFrmPrincipal>(
        *FReportSettings, FProg.Path(),
        TFrmPrincipal::TSeams{.Now = [this] { return FNow; },
                              .EnviaArquivo = [](const std::string&, const TBancoRow&) { return true; }});
    // One database in slot 1, with "destino" as its folder.
    test::WriteBytes(FProg / "ZarvoBackup.ini", "[TFrmPrincipal]\r\n" +
                                                    Row(1, FVevivuvi->Location(), "loja", 1, "04562016") +
                                                    "Backup=" + (FProg / "destino").string() + "\r\nHora=22:00:00\r\n");
    engine->CarregaIni();
    return engine;
  }
  static std::vector<std::string> Mensagens(TFrmPrincipal& engine) {
    std::vector<std::string> log;
    for (const auto& l : engine.RunLog().Linhas()) log.push_back(l.substr(22));
    return log;
  }
  test::TTempDir FDir;
};

// A web service that does not answer: no line in the run log.
TEST_F(BackupReport, AReportThatCannotReachTheWebServiceWritesNoLine) {
  // A port with nothing listening. The failed report adds no line: the log holds only the end
  // line.
  auto engine = Engine("127.0.0.1:" + std::to_string(test::ClosedPort()));
  engine->ExecutaBackup(1);
  EXPECT_EQ(Mensagens(*engine),
            std::vector<std::string>{" - Backup " + (FProg / "destino" / "1-01-Seg-LOJA").string() + " Finalizado!"});
}

// A stop while the report waits for the web service ends the wait at once: the report of a
// published backup is given up, and the log says so.
TEST_F(BackupReport, AStopDuringTheReportGivesItUpAndSaysSo) {
  test::TFakeWebService web;
  // The fake web service answers this call only after 50 seconds, so the test finishes quickly
  // only if the stop ends the wait.
  web.Answer("SetZarvoBackupEnvioZipSistema", test::TFakeAnswer::Result("0").After(std::chrono::seconds(50)));
  auto engine = Engine(web.Host());
  std::atomic<bool> fim{false};
  // Polls every 5 ms until the archive exists, then waits 300 ms so the run is inside the report
  // before asking it to stop. fim lets the thread end if the run returns without making the
  // archive.
  std::thread parada([&] {
    // The report is the run's last step: a stop once the archive exists lands in it.
    while (!fim && !std::filesystem::exists(FProg / "destino" / "1-01-seg-loja.zip"))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RequestStop();
  });
  // The stop may surface as EStopRequested out of ExecutaBackup. The test only looks at the log
  // afterwards.
  try {
    engine->ExecutaBackup(1);
  } catch (const EStopRequested&) {
  }
  fim = true;
  parada.join();
  // Cleared after the thread is joined, so no later RequestStop from it can remain, and later
  // tests run normally.
  ClearStopRequest();
  const auto log = Mensagens(*engine);
  EXPECT_NE(std::find(log.begin(), log.end(), " - Relatório não enviado - o serviço foi parado"), log.end())
      << ::testing::PrintToString(log);
}

}  // namespace
}  // namespace zarvo
