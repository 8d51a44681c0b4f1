// The Malote against the real Firebird fixtures and the fake web service: what is sent, the
// marker, the answers, the failures and the log.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QCoreApplication>
#include <regex>
#include <thread>

#include "common/Base64.h"
#include "common/Text.h"
#include "common/Zip.h"
#include "platform/ProfileIni.h"
#include "service/MaloteMarcador.h"
#include "service/Principa.h"
#include "support/FakeWebService.h"
#include "support/FirebirdPeer.h"

namespace zarvo {
namespace {

class Malote : public ::testing::Test {
 protected:
  test::TFakeWebService FWeb;
  test::TTempDir FProg{"zarvo-malote"};
  std::unique_ptr<TSettings> FSettings;
  std::unique_ptr<TFrmPrincipal> FEngine;

  void SetUp() override {
    std::string s = test::ReadBytes(test::SourceDir() / "packaging" / "ZarvoSettings.ini");
    // Only the web service host is changed in the packaged settings, so that the engine calls the
    // fake.
    test::WriteBytes(FProg / "ZarvoSettings.ini", TProfileIni::WriteInto(s, "WebService", "Host", FWeb.Host()));
    FSettings = std::make_unique<TSettings>(FProg / "ZarvoSettings.ini");
    FEngine = std::make_unique<TFrmPrincipal>(*FSettings, FProg.Path());
  }

  void Configure(const std::string& location, const std::string& web = "S") {
    // One database entry, Banco01, is written with Web01 defaulting to "S"; CarregaIni must run
    // again after each rewrite for the engine to see it.
    test::WriteBytes(FProg / "ZarvoBackup.ini", "[TFrmPrincipal]\r\nBanco01=" + location +
                                                    "\r\nNomeBackup01=\r\nAutentica01=Nao\r\nWeb01=" + web +
                                                    "\r\nFilial01=1\r\nContrato01=\r\nVersaoFB01=\r\n");
    FEngine->CarregaIni();
  }

  // Each call opens its own connection; with no field the statement is only executed and an empty
  // string returned, otherwise the first row's field comes back as text.
  static std::string Sql(const test::TFbScratchFile& db, const std::string& sql, const char* field = nullptr) {
    TFbConnection c;
    test::ComoSysdba(c, db.Location());
    TFbQuery q(c);
    q.SetSQL(sql);
    if (!field) {
      q.ExecSQL();
      return {};
    }
    q.Open();
    return q.FieldByName(field).AsString();
  }

  std::vector<test::TFakeRequest> Malotes() {
    std::vector<test::TFakeRequest> r;
    for (const auto& q : FWeb.Requests())
      if (q.Operation == "SetZarvoMaloteBusinessByte") r.push_back(q);
    return r;
  }
  // The JSON inside the zip a request carried.
  static std::string Payload(const test::TFakeRequest& r) {
    // Found by hand: a regular expression over a large body overflows the stack.
    const size_t from = r.Body.find("<maloteByte>");
    const size_t to = r.Body.find("</maloteByte>");
    EXPECT_TRUE(from != std::string::npos && to != std::string::npos);
    if (from == std::string::npos || to == std::string::npos) return {};
    test::TTempDir d;
    // from + 12 skips the 12 characters of "<maloteByte>"; what lies between the tags is base64 of
    // the zip, which is decoded into a temporary folder before the entry is read.
    test::WriteBytes(d / "m.zip", Base64Decode(r.Body.substr(from + 12, to - from - 12)));
    return ReadZipEntry(d / "m.zip", "mMaloteBusiness.json");
  }
  std::vector<std::string> LogMessages() {
    std::vector<std::string> r;
    // Each line loses a fixed 23-character prefix ahead of the message, so messages can be
    // compared without their times.
    for (const auto& l : SplitLines(test::ReadBytes(FProg / "LogZarvoBusiness.log"))) r.push_back(l.substr(23));
    return r;
  }
};

// Today's and earlier dates of the fixtures, as the JSON writes them.
std::string WithDateTokens(std::string json) {
  // For each listed day count, today's local date less that many days is written "YYYY-MM-DD", and
  // each of its 10-character occurrences becomes "{D-n}"; for example, three days ago becomes
  // "{D-3}".
  for (int back : {0, 1, 2, 3, 59, 60, 90}) {
    auto t = SystemNow() - std::chrono::hours(24 * back);
    auto l = ToLocal(t);
    char iso[16];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", l.Year, l.Month, l.Day);
    std::string token = "{D-" + std::to_string(back) + "}";
    for (size_t p; (p = json.find(iso)) != std::string::npos;) json.replace(p, 10, token);
  }
  return json;
}

TEST_F(Malote, PointOfSaleTickSendsTheExpectedDocumentAndMovesTheMarker) {
  test::TFbFixtureDatabase db("dirorav", "DIRORAV.FDB");
  Configure(db.Location());
  FEngine->TimerCaixaTimer();

  auto sent = Malotes();
  ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(LogMessages());
  // The Malote goes as SOAP 1.1, unlike the IP report's 1.2.
  EXPECT_EQ(sent[0].SoapVersion, 11);
  std::string json = test::ReadBytes(FProg / "mMaloteBusiness.json");
  ASSERT_GE(json.size(), 2u);
  EXPECT_EQ(json.substr(json.size() - 2), "\r\n");
  // The payload in the request must be byte for byte the JSON left on disk.
  EXPECT_EQ(Payload(sent[0]), json);
  std::string expected = test::ReadBytes(test::SourceDir() / "tests" / "fixtures" / "malote-dirorav.json");
  EXPECT_EQ(WithDateTokens(json), expected);

  // The archive: one deflated entry, UTF-8 name flag, the JSON file's time.
  auto entries = ListZip(FProg / "mMaloteBusiness.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "mMaloteBusiness.json");
  // Method 8 is deflate in the zip format, and flag bit 0x800 marks names stored as UTF-8.
  EXPECT_EQ(entries[0].Method, 8);
  EXPECT_EQ(entries[0].Flag & 0x800, 0x800);
  auto mtime = std::chrono::time_point_cast<TTimePoint::duration>(
      std::chrono::file_clock::to_sys(std::filesystem::last_write_time(FProg / "mMaloteBusiness.json")));
  auto l = ToLocal(mtime);
  // Zip times have two-second steps, so the seconds are rounded down to an even number: 37 becomes
  // 36.
  EXPECT_EQ(entries[0].Time, (TZipTime{l.Year, l.Month, l.Day, l.Hour, l.Minute, l.Second / 2 * 2}));

  // gen_id with step 0 reads the counter without moving it, and after a send the marker must equal
  // it.
  EXPECT_EQ(Sql(db, "select PRS_UAM from PROPSISTEMA", "PRS_UAM"),
            Sql(db, "select gen_id(GEN_MCX_UAM,0) as G from RDB$DATABASE", "G"));
  auto log = LogMessages();
  ASSERT_GE(log.size(), 8u);
  EXPECT_EQ(log[0], "Identificando Sistema...");
  EXPECT_EQ(log[3], "PDV Localizado");
  EXPECT_EQ(log[4], "01232015");
  EXPECT_EQ(log[5], "Iniciando serviço de transmissão do Malote.");
  EXPECT_EQ(log[6],
            "Filial: 7 Ultima Atualização: 0 Generator: " + Sql(db, "select PRS_UAM from PROPSISTEMA", "PRS_UAM"));
  EXPECT_EQ(log[7], "Cotacao: 1,00");
  // Each pass's count comes before its rows' lines.
  auto at = [&](const std::string& part) {
    return std::find_if(log.begin(), log.end(),
                        [&](const std::string& linha) { return linha.find(part) != std::string::npos; }) -
           log.begin();
  };
  // Movement count at index 8, then the point-of-sale lines at 9 and 10.
  EXPECT_EQ(at(" movimentos para transmitir"), 8);
  EXPECT_EQ(log[9].rfind("Cxa: ", 0), 0u) << log[9];
  EXPECT_EQ(log[10].rfind("Din: ", 0), 0u) << log[10];
  const auto estoques = at(" estoques para transmitir");
  ASSERT_LT(estoques + 1, static_cast<long>(log.size()));
  // The stock pass comes after the sales lines, and its first row line names a product.
  EXPECT_GT(estoques, at("Venda 0000 "));
  EXPECT_EQ(log[static_cast<size_t>(estoques + 1)].rfind("Produto ", 0), 0u) << log[static_cast<size_t>(estoques + 1)];
  EXPECT_EQ(log.back(), "Finalizando serviço de transmissão do Malote.");
  EXPECT_EQ(log[log.size() - 2],
            "Atualizou UAM no banco para --> " + Sql(db, "select PRS_UAM from PROPSISTEMA", "PRS_UAM"));

  // Nothing new: one line, no call, no file written. (The first run's log is over 1000 bytes:
  // left there, it would make the next run start the file afresh, empty.)
  FWeb.ClearRequests();
  // With the file removed beforehand, its absence afterwards shows that the idle tick wrote none.
  std::filesystem::remove(FProg / "mMaloteBusiness.json");
  std::filesystem::remove(FProg / "LogZarvoBusiness.log");
  FEngine->TimerCaixaTimer();
  EXPECT_TRUE(Malotes().empty());
  EXPECT_FALSE(std::filesystem::exists(FProg / "mMaloteBusiness.json"));
  log = LogMessages();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Não há dados para transmitir nesse momento!"), 1);
}

TEST_F(Malote, StoreManagementSendsEachQualifyingBranchInQueryOrder) {
  test::TFbFixtureDatabase db("vevivuvi", "VEVIVUVI.FDB");
  Configure(db.Location());
  FEngine->TimerCaixaTimer();
  auto sent = Malotes();
  // The store-management database holds five branches, and only three of them are sent, each in
  // its own request.
  ASSERT_EQ(sent.size(), 3u) << ::testing::PrintToString(LogMessages());
  static const char* filiais[] = {"1", "2", "3"};
  for (size_t i = 0; i < 3; ++i) {
    std::string json = Payload(sent[i]);
    EXPECT_NE(json.find("\"filial\":{\"codigo\":" + std::string(filiais[i]) + ",\"contrato\":\"04562016\""),
              std::string::npos)
        << json.substr(0, 300);
    EXPECT_NE(json.find("\"tipoExecucao\":\"Integral\""), std::string::npos);
  }
  // The 20-character nickname of branch 1 travels cut to 15.
  std::smatch m;
  std::string first = Payload(sent[0]);
  ASSERT_TRUE(std::regex_search(
      first, m,
      std::regex("\"apelido\":\"([^\"]*)\",\"apelido_Specified\":true,\"dataContext\":null\\},\"filial_Specified\"")));
  // CharCount is used instead of size, so the check is in characters and not in bytes.
  EXPECT_EQ(CharCount(m[1].str()), 15u);
  // The sent branches' FIL_UAM take the counter's value, while branches 4 and 5 keep 0.
  std::string g = Sql(db, "select gen_id(GEN_CXA_UAM,0) as G from RDB$DATABASE", "G");
  for (const char* f : {"1", "2", "3"})
    EXPECT_EQ(Sql(db, std::string("select FIL_UAM from FILIAL where FIL_EMP = 1 and FIL_COD = ") + f, "FIL_UAM"), g)
        << f;
  for (const char* f : {"4", "5"})
    EXPECT_EQ(Sql(db, std::string("select FIL_UAM from FILIAL where FIL_EMP = 1 and FIL_COD = ") + f, "FIL_UAM"), "0")
        << f;
}

TEST_F(Malote, OnlyAnAnswerStartingWithZeroMovesTheMarker) {
  test::TFbFixtureDatabase db("dirorav", "DIRORAV.FDB");
  Configure(db.Location());
  static const struct {
    const char* Answer;
    bool Moves;
  } cases[] = {{"1", false}, {"", false}, {" 0", false}, {"0-ok", true}, {"0", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Answer);
    // Resetting the marker each round makes every tick have the same rows to send.
    Sql(db, "update PROPSISTEMA set PRS_UAM = 0");
    FWeb.Answer("SetZarvoMaloteBusinessByte", test::TFakeAnswer::Result(c.Answer));
    FEngine->TimerCaixaTimer();
    EXPECT_EQ(Sql(db, "select PRS_UAM from PROPSISTEMA", "PRS_UAM") != "0", c.Moves);
  }
}

TEST_F(Malote, FailuresKeepTheMarkerAndTheNextTickSendsTheSameRows) {
  test::TFbFixtureDatabase db("dirorav", "DIRORAV.FDB");
  Configure(db.Location());
  static const struct {
    const char* Name;
    test::TFakeAnswer Answer;
  } cases[] = {
      {"fault", test::TFakeAnswer::Fault("Servidor ocupado")},
      {"http error", test::TFakeAnswer::HttpError(503)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // AnswerOnce sets only the next answer; removing the log first makes LogMessages read just
    // this tick.
    FWeb.AnswerOnce("SetZarvoMaloteBusinessByte", c.Answer);
    std::filesystem::remove(FProg / "LogZarvoBusiness.log");
    FEngine->TimerCaixaTimer();
    EXPECT_EQ(Sql(db, "select PRS_UAM from PROPSISTEMA", "PRS_UAM"), "0");
    auto log = LogMessages();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Erro: ", 0) == 0; }));
  }
  // An accepted bundle whose marker update fails is sent again, in full.
  Sql(db, "create exception E_TESTE 'marcador bloqueado'");
  // The trigger makes any update of PROPSISTEMA fail, so the bundle is accepted but the marker
  // cannot be written.
  Sql(db, "create trigger T_TESTE for PROPSISTEMA before update as begin exception E_TESTE; end");
  FEngine->TimerCaixaTimer();
  EXPECT_EQ(Sql(db, "select PRS_UAM from PROPSISTEMA", "PRS_UAM"), "0");
  Sql(db, "drop trigger T_TESTE");
  FWeb.ClearRequests();
  // The trigger is gone, so this tick resends the whole bundle, equal to the fixture, and then
  // moves the marker.
  FEngine->TimerCaixaTimer();
  auto sent = Malotes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(WithDateTokens(Payload(sent[0])),
            test::ReadBytes(test::SourceDir() / "tests" / "fixtures" / "malote-dirorav.json"));
  EXPECT_NE(Sql(db, "select PRS_UAM from PROPSISTEMA", "PRS_UAM"), "0");
}

TEST_F(Malote, APackingFailureNeverSendsLastRunsArchive) {
  test::TFbFixtureDatabase db("dirorav", "DIRORAV.FDB");
  Configure(db.Location());
  // A folder in the archive's place (holding last run's archive) makes the packing fail when the
  // new archive is put in place.
  std::filesystem::create_directories(FProg / "mMaloteBusiness.zip");
  test::WriteBytes(FProg / "mMaloteBusiness.zip" / "mMaloteBusiness.zip", "last run's archive");
  FEngine->TimerCaixaTimer();
  // Neither the new archive nor the old one inside the folder is sent, and the marker stays.
  EXPECT_TRUE(Malotes().empty());
  EXPECT_EQ(Sql(db, "select PRS_UAM from PROPSISTEMA", "PRS_UAM"), "0");
  auto log = LogMessages();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                          [](const std::string& l) { return l.rfind(" - Erro CreateZip -  ", 0) == 0; }));
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Erro: ", 0) == 0; }));
}

TEST_F(Malote, AWebServiceThatIsDownKeepsTheMarker) {
  test::TFbFixtureDatabase db("dirorav", "DIRORAV.FDB");
  Configure(db.Location());
  FWeb.Stop();
  FEngine->TimerCaixaTimer();
  EXPECT_EQ(Sql(db, "select PRS_UAM from PROPSISTEMA", "PRS_UAM"), "0");
  auto log = LogMessages();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2].rfind("Erro: ", 0), 0u) << log[log.size() - 2];
  // Even after the failed call, the closing line is the run's last one.
  EXPECT_EQ(log.back(), "Finalizando serviço de transmissão do Malote.");
}

TEST_F(Malote, ACounterAboveTheMarkerWithNothingInTheWindowSendsEmptyLists) {
  test::TFbFixtureDatabase db("dirorav", "DIRORAV.FDB");
  Configure(db.Location());
  std::string g = Sql(db, "select gen_id(GEN_MCX_UAM,0) as G from RDB$DATABASE", "G");
  Sql(db, "update PROPSISTEMA set PRS_UAM = " + g);
  // The counter moves 5 past the marker with no rows stamped in between: for a counter of 120, the
  // marker goes from 120 to 125.
  Sql(db, "select gen_id(GEN_MCX_UAM,5) as G from RDB$DATABASE", "G");
  FEngine->TimerCaixaTimer();
  auto sent = Malotes();
  ASSERT_EQ(sent.size(), 1u);
  std::string json = Payload(sent[0]);
  for (const char* list : {"listaCaixa", "listaVenda", "listaEstoque", "listaProduto"})
    EXPECT_NE(json.find(std::string("\"") + list + "\":[],\"" + list + "_Specified\":true"), std::string::npos) << list;
  // The marker still moves to the counter, so the empty window is not sent again.
  EXPECT_EQ(Sql(db, "select PRS_UAM from PROPSISTEMA", "PRS_UAM"), std::to_string(std::stoi(g) + 5));
}

TEST_F(Malote, RowsNotMarkedForTheWebAndUnreachableDatabasesAreHandled) {
  test::TFbFixtureDatabase db("dirorav", "DIRORAV.FDB");
  // A lowercase "s" in Web01 does not select the database: nothing is sent and no log file is
  // made.
  Configure(db.Location(), "s");
  FEngine->TimerCaixaTimer();
  EXPECT_TRUE(Malotes().empty());
  EXPECT_FALSE(std::filesystem::exists(FProg / "LogZarvoBusiness.log"));

  // A store-management database that cannot be reached: the trigger's trap logs the error.
  Configure(test::FbServer() + ":/nonexistent/VEVIVUVI.FDB");
  FEngine->TimerCaixaTimer();
  EXPECT_TRUE(Malotes().empty());
  auto& lines = FEngine->MaloteLog().Linhas();  // no transmission ran: the lines wait in memory
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(" -> Erro: "), std::string::npos) << lines.back();
}

TEST_F(Malote, LastRunsArchiveThatCannotBeDeletedIsNeverSent) {
  test::TFbFixtureDatabase db("dirorav", "DIRORAV.FDB");
  Configure(db.Location());
  // Last run's archive held in place (a mount point can be neither deleted nor replaced).
  test::WriteBytes(FProg / "ultimo.zip", "last run's archive");
  test::WriteBytes(FProg / "mMaloteBusiness.zip", "");
  // A bind mount needs privileges; where it fails the test is skipped instead of failed.
  if (::mount((FProg / "ultimo.zip").c_str(), (FProg / "mMaloteBusiness.zip").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mount here (needs root)";
  // The guard detaches the mount at scope exit, even when a check above it has failed.
  struct TUmount {
    std::filesystem::path At;
    ~TUmount() { ::umount2(At.c_str(), MNT_DETACH); }
  } umount{FProg / "mMaloteBusiness.zip"};
  FEngine->TimerCaixaTimer();
  EXPECT_TRUE(Malotes().empty());
  EXPECT_EQ(Sql(db, "select PRS_UAM from PROPSISTEMA", "PRS_UAM"), "0");
  auto log = LogMessages();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    // The error must name the archive that could not be made, not just any failure.
    return l.rfind("Erro: ", 0) == 0 && l.find("não pôde ser criado") != std::string::npos;
  })) << ::testing::PrintToString(log);
}

// A shop whose lists take several batches each: a folder that fills up in the middle of the
// rows sends nothing, keeps the marker and leaves no file of the attempt; with room again, the
// next tick sends every row, the document and the archive agreeing.
TEST_F(Malote, ADiskThatFillsUpMidwaySendsNothingAndTheNextTickSendsEverything) {
  test::TFbFixtureDatabase db("dirorav", "DIRORAV.FDB");
  // The cross join of four digit tables gives 0 to 9999, and N < 4000 keeps 4000 products, codes
  // 10000 to 13999, with quotes and accents in their names and quantities from mod(N, 13).
  Sql(db,
      "insert into PRODUTO (PRO_COD, PRO_CCP, PRO_NOM, PRO_MDL, PRO_COR, PRO_GRU, PRO_MAR, PRO_CLO, PRO_PRC, "
      "PRO_VLR, PRO_VLA, PRO_VPV, PRO_VPA, PRO_QTD) "
      "with D as (select 0 as N from RDB$DATABASE union all select 1 from RDB$DATABASE union all "
      "select 2 from RDB$DATABASE union all select 3 from RDB$DATABASE union all select 4 from RDB$DATABASE union all "
      "select 5 from RDB$DATABASE union all select 6 from RDB$DATABASE union all select 7 from RDB$DATABASE union all "
      "select 8 from RDB$DATABASE union all select 9 from RDB$DATABASE), "
      "I as (select A.N + 10 * B.N + 100 * C.N + 1000 * E.N as N from D A, D B, D C, D E) "
      "select 10000 + N, lpad(N, 10, '0'), 'Camiseta Algodão \"Básica\" tamanho ' || N, 1, '01', 1, 1, 1, "
      "10, 20, 18, 19, 17, mod(N, 13) from I where N < 4000");

  const auto apertada = FProg / "apertada";
  std::filesystem::create_directories(apertada);
  // A 1 MiB tmpfs holds the settings and the log, but not the bundle of several megabytes, so the
  // write fails partway.
  if (::mount("tmpfs", apertada.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  struct TUmount {
    std::filesystem::path At;
    ~TUmount() { ::umount2(At.c_str(), MNT_DETACH); }
  } umount{apertada};
  std::filesystem::copy_file(FProg / "ZarvoSettings.ini", apertada / "ZarvoSettings.ini");
  test::WriteBytes(apertada / "ZarvoBackup.ini", "[TFrmPrincipal]\r\nBanco01=" + db.Location() +
                                                     "\r\nNomeBackup01=\r\nAutentica01=Nao\r\nWeb01=S\r\n"
                                                     "Filial01=1\r\nContrato01=\r\nVersaoFB01=\r\n");
  {
    TSettings settings(apertada / "ZarvoSettings.ini");
    TFrmPrincipal engine(settings, apertada);
    engine.CarregaIni();
    engine.TimerCaixaTimer();
  }
  EXPECT_TRUE(Malotes().empty());
  EXPECT_EQ(Sql(db, "select PRS_UAM from PROPSISTEMA", "PRS_UAM"), "0");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(apertada)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  // Only the log and the two INIs remain: the attempt leaves neither its JSON nor its archive
  // behind.
  EXPECT_EQ(left, (std::vector<std::string>{"LogZarvoBusiness.log", "ZarvoBackup.ini", "ZarvoSettings.ini"}));
  const std::string log = test::ReadBytes(apertada / "LogZarvoBusiness.log");
  EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;

  Configure(db.Location());
  FEngine->TimerCaixaTimer();
  auto sent = Malotes();
  ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(LogMessages());
  const std::string json = test::ReadBytes(FProg / "mMaloteBusiness.json");
  EXPECT_EQ(Payload(sent[0]), json);
  // 3u << 20 is 3,145,728 bytes, three times the tmpfs size, so this bundle could not have fitted
  // there.
  EXPECT_GT(json.size(), 3u << 20);
  // Every product once in each of the two lists, in the query's order.
  const std::string contagem =
      "import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "p = [x['codigo'] for x in d['listaProduto']]\n"
      "e = [x['produto']['codigo'] for x in d['listaEstoque']]\n"
      "sys.exit(0 if p == e and len(set(p)) == len(p) and len(p) > 4000 else 1)\n";
  test::WriteBytes(FProg / "conta.py", contagem);
  // std::system returns 0 here only if python3 ran and the script exited 0.
  EXPECT_EQ(std::system(("/usr/bin/python3 '" + (FProg / "conta.py").string() + "' '" +
                         (FProg / "mMaloteBusiness.json").string() + "'")
                            .c_str()),
            0);
  EXPECT_EQ(Sql(db, "select PRS_UAM from PROPSISTEMA", "PRS_UAM"),
            Sql(db, "select gen_id(GEN_MCX_UAM,0) as G from RDB$DATABASE", "G"));
}

// Another client changes a product (its stamp drawn at once) and commits only after a tick has
// read the counter and moved on: a later tick must still send the change.
TEST_F(Malote, AChangeCommittedAfterATickIsSentByALaterOne) {
  test::TFbFixtureDatabase db("dirorav", "DIRORAV.FDB");
  Configure(db.Location());
  FEngine->TimerCaixaTimer();  // everything so far
  const std::string antes = Sql(db, "select gen_id(GEN_MCX_UAM, 0) as G from RDB$DATABASE", "G");

  // The change's transaction stays open while the query that made it is open.
  TFbConnection outro;
  test::ComoSysdba(outro, db.Location());
  TFbQuery mudanca(outro);
  // The execute block suspends a row, so its transaction stays open while the query is open, with
  // the update made but not committed.
  mudanca.SetSQL(
      "execute block returns (FEITO integer) as begin "
      "update PRODUTO set PRO_NOM = 'Produto Tardio' where PRO_COD = 101; FEITO = 1; suspend; end");
  mudanca.Open();
  // The counter has already moved, so the change's stamp is drawn before the next tick reads it.
  ASSERT_NE(Sql(db, "select gen_id(GEN_MCX_UAM, 0) as G from RDB$DATABASE", "G"), antes);

  FWeb.ClearRequests();
  // The tick cannot see the uncommitted row, so no payload may hold the new name.
  FEngine->TimerCaixaTimer();  // while the change is not committed
  for (const auto& r : Malotes()) EXPECT_EQ(Payload(r).find("Produto Tardio"), std::string::npos);

  mudanca.Close();  // commits
  FWeb.ClearRequests();
  FEngine->TimerCaixaTimer();
  auto sent = Malotes();
  ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(LogMessages());
  // The earlier tick must not have moved the marker past the change's stamp, otherwise this send
  // would not happen.
  EXPECT_NE(Payload(sent[0]).find("Produto Tardio"), std::string::npos);
}

// Every amount goes out in the quote's currency; quantities do not change.
TEST_F(Malote, AmountsAreDividedByAQuoteOtherThanOne) {
  test::TFbFixtureDatabase db("dirorav", "DIRORAV.FDB");
  // With a quote of 2.0 every amount is halved; quantities stay as they are.
  Sql(db, "update MOEDA set TBM_VLR = 2.0000 where TBM_COD = 790");
  Configure(db.Location());
  FEngine->TimerCaixaTimer();
  auto sent = Malotes();
  ASSERT_EQ(sent.size(), 1u);
  std::string json = Payload(sent[0]);
  EXPECT_NE(json.find("\"precoVarejo\":49.95"), std::string::npos);  // 99.90 / 2
  EXPECT_NE(json.find("\"precoCusto\":22.75"), std::string::npos);   // 45.50 / 2
  // The undivided price must not appear anywhere.
  EXPECT_EQ(json.find("\"precoVarejo\":99.9"), std::string::npos);
}

// A marker already above the counter (restored database, reset counter): nothing is sent and
// the marker is left alone.
TEST_F(Malote, ACounterBelowTheMarkerSendsNothing) {
  test::TFbFixtureDatabase db("dirorav", "DIRORAV.FDB");
  // A marker above any counter value in the fixture makes the window empty.
  Sql(db, "update PROPSISTEMA set PRS_UAM = 1000000");
  Configure(db.Location());
  FEngine->TimerCaixaTimer();
  EXPECT_TRUE(Malotes().empty());
  EXPECT_EQ(Sql(db, "select PRS_UAM from PROPSISTEMA", "PRS_UAM"), "1000000");
  auto log = LogMessages();
  EXPECT_NE(std::find(log.begin(), log.end(), "Não há dados para transmitir nesse momento!"), log.end())
      << ::testing::PrintToString(log);
}

// The store-management bundle of the head office, byte for byte; and the second of three
// branches refused: the others' markers move, its own does not.
TEST_F(Malote, StoreManagementDocumentAndABranchThatFails) {
  test::TFbFixtureDatabase db("vevivuvi", "VEVIVUVI.FDB");
  Configure(db.Location());
  // The queued answers go out in order: the first branch is accepted and the second refused; the
  // third gets the default answer, which moves its marker.
  FWeb.AnswerOnce("SetZarvoMaloteBusinessByte", test::TFakeAnswer::Result("0"));
  FWeb.AnswerOnce("SetZarvoMaloteBusinessByte", test::TFakeAnswer::Fault("Filial bloqueada"));
  FEngine->TimerCaixaTimer();
  auto sent = Malotes();
  ASSERT_EQ(sent.size(), 3u) << ::testing::PrintToString(LogMessages());
  const auto expected = test::SourceDir() / "tests" / "fixtures" / "malote-vevivuvi.json";
  // Only the head office's bundle is compared byte for byte with the fixture, after the date
  // tokens are applied.
  EXPECT_EQ(WithDateTokens(Payload(sent[0])), test::ReadBytes(expected));
  std::string g = Sql(db, "select gen_id(GEN_CXA_UAM,0) as G from RDB$DATABASE", "G");
  static const struct {
    const char* Filial;
    bool Moved;
  } filiais[] = {{"1", true}, {"2", false}, {"3", true}};
  for (const auto& f : filiais)
    EXPECT_EQ(Sql(db, std::string("select FIL_UAM from FILIAL where FIL_EMP = 1 and FIL_COD = ") + f.Filial, "FIL_UAM"),
              f.Moved ? g : "0")
        << f.Filial;
}

}  // namespace
}  // namespace zarvo
