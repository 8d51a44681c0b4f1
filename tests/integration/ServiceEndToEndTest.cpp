// The real ZarvoBackupService in a temporary program folder: a slot fires, two ERP databases
// are backed up, packed, uploaded to Azurite and reported to the fake web service, and the last
// runs' file says so.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "backupset/UltimasExecucoes.h"
#include "cloud/AzureBlobClient.h"
#include "common/Clock.h"
#include "common/Text.h"
#include "common/Zip.h"
#include "firebird/FbServices.h"
#include "identificacao/Identificacao.h"
#include "platform/ProfileIni.h"
#include "support/ChildProcess.h"
#include "support/FakeWebService.h"
#include "support/FirebirdPeer.h"

namespace zarvo {
namespace {

// Fixture for one end-to-end run: a writable program folder, a fake web service whose host goes
// into the settings, and a blob client that reaches Azurite directly on port 10000 to check what
// the service uploaded.
class ServiceEndToEnd : public ::testing::Test {
 protected:
  test::TFbWritableDir FProg{"e2e"};
  test::TFakeWebService FWeb;
  std::unique_ptr<TAzureBlobClient> FBlobs;

  void SetUp() override {
    // The shipped settings give the cloud account name and key, so the service and this client use
    // the same storage account.
    TSettings shipped = test::ShippedSettings();
    // Starts from the packaged settings file and rewrites three keys: the web service host, the
    // folder for server backups (the program folder), and the blob endpoint (local Azurite under
    // the shipped account name).
    std::string settings = test::ReadBytes(test::SourceDir() / "packaging" / "ZarvoSettings.ini");
    settings = TProfileIni::WriteInto(settings, "WebService", "Host", FWeb.Host());
    settings = TProfileIni::WriteInto(settings, "Firebird", "ServerBackupFolder", FProg.Path().string());
    settings = TProfileIni::WriteInto(settings, "Cloud", "BlobEndpoint",
                                      "http://127.0.0.1:10000/" + shipped.CloudAccountName());
    test::WriteBytes(FProg / "ZarvoSettings.ini", settings);
    TAzureConnectionInfo conn;
    conn.AccountName = shipped.CloudAccountName();
    conn.AccountKey = shipped.CloudAccountKey();
    conn.Endpoint = "http://127.0.0.1:10000/" + shipped.CloudAccountName();
    FBlobs = std::make_unique<TAzureBlobClient>(conn);
    // Deletes the two containers the test expects, so listings see only this run's blobs; the
    // result in info is not checked, so a missing container does no harm.
    for (const char* c : {"01232015", "04562016"}) {
      TCloudResponseInfo info;
      FBlobs->DeleteContainer(c, info);
    }
  }
  void TearDown() override {
    for (const char* c : {"01232015", "04562016"}) {
      TCloudResponseInfo info;
      FBlobs->DeleteContainer(c, info);
    }
  }

  // Returns the container's blob names in listing order, or an empty list when the listing fails.
  std::vector<std::string> Blobs(const std::string& container) {
    TCloudResponseInfo info;
    std::vector<std::string> names;
    if (auto items = FBlobs->ListBlobs(container, {}, info))
      for (const auto& i : *items) names.push_back(i.Name);
    return names;
  }
  // Downloads one blob into a temporary folder and returns its bytes; a failed download counts as
  // a test failure that names the blob.
  std::string Blob(const std::string& container, const std::string& name) {
    test::TTempDir d;
    TCloudResponseInfo info;
    EXPECT_TRUE(FBlobs->GetBlob(container, name, d / "b", info)) << name;
    return test::ReadBytes(d / "b");
  }
};

TEST_F(ServiceEndToEnd, ASlotBacksUpUploadsAndReportsEveryDatabase) {
  // The ini below leaves both contracts empty and gives Filial 1, yet the containers and reports
  // expected later carry 01232015/04562016 and Filial 7 for the first database, so those values do
  // not come from the ini rows.
  test::TFbFixtureDatabase pdv("dirorav", "DIRORAV.FDB"), loja("vevivuvi", "VEVIVUVI.FDB");
  // Slot 1 a few seconds ahead (room for a slow start under load); slot 2 unset.
  const auto slotAt = SystemNow() + std::chrono::seconds(8);
  std::string hora = FormatTime(slotAt);
  // The backup table as the service reads it: CRLF lines under [TFrmPrincipal], rows 01 and 02,
  // and slot 1 pointing at slot1; Hora2 and Hora3 hold only blanks and colons, so slots 2 and 3
  // stay unset.
  test::WriteBytes(
      FProg / "ZarvoBackup.ini",
      "[TFrmPrincipal]\r\nBanco01=" + pdv.Location() +
          "\r\nNomeBackup01=\r\nAutentica01=Nao\r\nWeb01=N\r\nFilial01=1\r\nContrato01=\r\nVersaoFB01=\r\n"
          "Banco02=" +
          loja.Location() +
          "\r\nNomeBackup02=loja\r\nAutentica02=Nao\r\nWeb02=N\r\nFilial02=1\r\nContrato02=\r\nVersaoFB02=\r\n"
          "Backup=" +
          (FProg / "slot1").string() + "\r\nHora=" + hora +
          "\r\nBackup2=\r\nHora2=  :  :  \r\nBackup3=\r\nHora3=  :  :  \r\n");
  // The service finds this folder through ZARVO_PROGRAM_DIR and gets only a minimal PATH.
  test::TChildProcess service((test::BinDir() / "ZarvoBackupService").string(), {},
                              {"ZARVO_PROGRAM_DIR=" + FProg.Path().string(), "PATH=/usr/bin:/bin"});

  // The run ends with the second database's closing line.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::vector<std::string> log;
  // Polls the log every 200 ms until it holds two closing lines; after 120 s the loop just ends,
  // and the checks below report what is missing.
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (std::filesystem::exists(FProg / "LogBackup.log", ec)) {
      log = SplitLines(test::ReadBytes(FProg / "LogBackup.log"));
      if (std::count_if(log.begin(), log.end(),
                        [](const std::string& l) { return l.find("Finalizado!") != std::string::npos; }) == 2)
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // A clean stop must end with exit code 0 within 5 s.
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(std::chrono::seconds(5)), 0);

  // Indexed by WeekDay, with 0 as Sunday; for a slot on a Tuesday the first name is "1-07-Ter-"
  // plus the database name, and the second is "1-01-Ter-LOJA", from NomeBackup02.
  static const char* kDays[] = {"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sab"};
  std::string dia = kDays[ToLocal(slotAt).WeekDay];
  std::string b1 = "1-07-" + dia + "-" + NomeDoBanco(pdv.Path().string());
  std::string b2 = "1-01-" + dia + "-LOJA";
  // The server's .FBK files stay in the program folder, while the lower-case zips go to the slot
  // folder.
  EXPECT_TRUE(std::filesystem::exists(FProg / (b1 + ".FBK")));
  EXPECT_TRUE(std::filesystem::exists(FProg / (b2 + ".FBK")));
  auto zip1 = FProg / "slot1" / LowerCase(b1 + ".zip");
  auto zip2 = FProg / "slot1" / LowerCase(b2 + ".zip");
  ASSERT_TRUE(std::filesystem::exists(zip1)) << ::testing::PrintToString(log);
  ASSERT_TRUE(std::filesystem::exists(zip2));
  // Only the archives stay in the slot folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FProg / "slot1"), {}), 2);

  // Run log: each database's lines end with its closing line, in table order.
  std::vector<std::string> closing;
  for (const auto& l : log)
    if (l.find("Finalizado!") != std::string::npos) closing.push_back(l.substr(22));
  EXPECT_EQ(closing, (std::vector<std::string>{" - Backup " + (FProg / "slot1" / b1).string() + " Finalizado!",
                                               " - Backup " + (FProg / "slot1" / b2).string() + " Finalizado!"}));
  for (const auto& l : log) EXPECT_EQ(l.find("[ERROR]"), std::string::npos) << l;

  // Cloud: the point-of-sale backup at the container's top level, the other in its folder.
  std::string p1 = LowerCase(b1), p2 = LowerCase(b2);
  // Each set is piece .0001 plus a .fmd manifest. The first database's set is at the top level,
  // the second's under a folder named after it.
  EXPECT_EQ(Blobs("01232015"), (std::vector<std::string>{p1 + ".0001", p1 + ".fmd"}));
  EXPECT_EQ(Blobs("04562016"), (std::vector<std::string>{p2 + "/" + p2 + ".0001", p2 + "/" + p2 + ".fmd"}));
  // A single piece carries the whole small archive byte for byte, and the manifest lists it on one
  // CRLF line.
  EXPECT_EQ(Blob("01232015", p1 + ".0001"), test::ReadBytes(zip1));
  EXPECT_EQ(Blob("04562016", p2 + "/" + p2 + ".fmd"), p2 + ".0001\r\n");

  // The archive holds one entry that restores to a working database.
  auto entries = ListZip(zip1);
  ASSERT_EQ(entries.size(), 1u);
  test::TFbScratchFile fbk("E.FBK"), restored("E.FDB");
  ExtractZipEntry(zip1, entries[0].Name, fbk.Path());
  TFbRestoreOptions porServico;
  porServico.FromClient = true;  // the extracted file is private (0600)
  // Restores the extracted .FBK through the Firebird services and reads PRS_COD, which must be 7;
  // this matches the Filial 7 expected in the first report.
  TFbServices(test::FbServer(), "SYSDBA", test::FbPassword())
      .Restore(fbk.Path().string(), restored.Path().string(), porServico);
  TFbConnection c;
  test::ComoSysdba(c, restored.Location());
  TFbQuery q(c);
  q.SetSQL("select PRS_COD from PROPSISTEMA");
  q.Open();
  EXPECT_EQ(q.FieldByName("PRS_COD").AsInteger(), 7);

  // One SOAP 1.1 report per database.
  std::vector<test::TFakeRequest> reports;
  for (const auto& r : FWeb.Requests())
    if (r.Operation == "SetZarvoBackupEnvioZipSistema") reports.push_back(r);
  ASSERT_EQ(reports.size(), 2u);
  // SoapVersion 11 means SOAP 1.1, whose SOAPAction header must name the operation.
  EXPECT_EQ(reports[0].SoapVersion, 11);
  EXPECT_NE(reports[0].Header("SOAPAction").find("/SetZarvoBackupEnvioZipSistema"), std::string::npos);
  static const struct {
    size_t Report;
    const char* Element;
  } expected[] = {{0, "<Contrato>01232015</Contrato>"}, {0, "<Filial>7</Filial>"}, {0, "<Sistema>6</Sistema>"},
                  {1, "<Contrato>04562016</Contrato>"}, {1, "<Filial>1</Filial>"}, {1, "<Sistema>5</Sistema>"}};
  // Each element must appear in its report's body; a failure prints the element and the whole
  // body.
  for (const auto& e : expected)
    EXPECT_NE(reports[e.Report].Body.find(e.Element), std::string::npos) << e.Element << "\n" << reports[e.Report].Body;
  // TamanhoZip must equal the size of the zip on disk.
  EXPECT_NE(reports[0].Body.find("<TamanhoZip>" + std::to_string(std::filesystem::file_size(zip1)) + "</TamanhoZip>"),
            std::string::npos);

  // The last runs' file: each database's run in slot 1, every phase done (the test restore is
  // off in the shipped settings), for root alone.
  struct stat st {};
  ASSERT_EQ(::stat((FProg / kArquivoUltimasExecucoes).c_str(), &st), 0);
  // Permission bits must be exactly 0600, so only the owner (root here) can read the file.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::string motivo;
  auto execucoes = LeUltimasExecucoes(FProg.Path(), &motivo);
  // An empty reason means the file was read without complaint.
  EXPECT_EQ(motivo, "");
  ASSERT_EQ(execucoes.size(), 2u);
  const struct {
    std::string Banco;
    std::string Arquivo, Contrato;
    std::filesystem::path Zip;
  } runs[] = {{pdv.Location(), p1, "01232015", zip1}, {loja.Location(), p2, "04562016", zip2}};
  for (size_t i = 0; i < 2; ++i) {
    const auto& e = execucoes[i];
    SCOPED_TRACE(e.Banco);
    EXPECT_EQ(e.Banco, runs[i].Banco);
    EXPECT_EQ(e.Slot, 1);
    EXPECT_EQ(e.Arquivo, runs[i].Arquivo);
    EXPECT_EQ(e.Contrato, runs[i].Contrato);
    // Every phase must be Ok except Verificacao, which must be Dispensado; a failure names the
    // phase through ChaveFase.
    for (size_t f = 0; f < kNumFases; ++f)
      EXPECT_EQ(e.Fases[f], f == static_cast<size_t>(EFase::Verificacao) ? EResultadoFase::Dispensado
                                                                           : EResultadoFase::Ok)
          << ChaveFase(static_cast<EFase>(f));
    EXPECT_GT(e.Tamanho, 0u);
    EXPECT_EQ(e.Tamanho, std::filesystem::file_size(runs[i].Zip));
    // Asserted so the optionals can be dereferenced below.
    ASSERT_TRUE(e.Publicado);
    ASSERT_TRUE(e.Fim);
    EXPECT_LE(e.Inicio, *e.Publicado);
    EXPECT_LE(*e.Publicado, *e.Fim);
    // Hora keeps whole seconds, so the bound is the slot time floored, less one second: for a slot
    // at 12:00:08.7 the start must be no earlier than 12:00:07.
    EXPECT_GE(e.Inicio, std::chrono::floor<std::chrono::seconds>(slotAt) - std::chrono::seconds(1));
    EXPECT_EQ(e.Erro, "");
  }
}

}  // namespace
}  // namespace zarvo
