// Identification of the fixture databases of both ERP products and the accounting database.
#include <gtest/gtest.h>

#include "identificacao/Identificacao.h"
#include "support/FirebirdPeer.h"

namespace zarvo {
namespace {

class Identificacao : public ::testing::Test {
 protected:
  // The three fixture databases are shared by the suite's tests, created once in SetUpTestSuite
  // and released in TearDownTestSuite.
  static inline std::unique_ptr<test::TFbFixtureDatabase> FDirorav, FVevivuvi, FLedger;
  static void SetUpTestSuite() {
    FDirorav = std::make_unique<test::TFbFixtureDatabase>("dirorav", "DIRORAV.FDB");
    FVevivuvi = std::make_unique<test::TFbFixtureDatabase>("vevivuvi", "VEVIVUVI.FDB");
    FLedger = std::make_unique<test::TFbFixtureDatabase>("ledger", "LEDGER.FDB");
  }
  static void TearDownTestSuite() { FDirorav.reset(), FVevivuvi.reset(), FLedger.reset(); }

  // Member order matters: FSenhas is built from FSettings and QryPesGeral from Conexao, so each
  // must come after what it uses.
  TSettings FSettings = test::ShippedSettings();
  TSenhasBanco FSenhas{FSettings};
  TFbConnection Conexao;
  TFbQuery QryPesGeral{Conexao};
  std::vector<std::string> FLog;
  // Options whose LogFalha appends each failure line to FLog, so tests can count them.
  TBuscaFilialOpcoes Servico() {
    TBuscaFilialOpcoes o;
    o.LogFalha = [this](const std::string& l) { FLog.push_back(l); };
    return o;
  }
};

TEST_F(Identificacao, EachKindOfDatabase) {
  static const struct {
    const char* Name;
    test::TFbFixtureDatabase* Db;
    int Filial;
    const char* Contrato;
    bool PDV;
  } cases[] = {
      {"point of sale", FDirorav.get(), 7, "01232015", true},
      {"store management", FVevivuvi.get(), 1, "04562016", false},
      {"accounting", FLedger.get(), 1, "07892017", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // One connection and query serve every case, so BuscaFilial must leave the connection closed
    // after each call.
    auto r = BuscaFilial(Conexao, QryPesGeral, c.Db->Location(), FSenhas.SenhaBanco(false), Servico());
    EXPECT_EQ(r.mErro, "");
    EXPECT_EQ(r.mFilial, c.Filial);
    EXPECT_EQ(r.mContrato, c.Contrato);
    // All three fixtures report server version "2.5".
    EXPECT_EQ(r.mVersaoFB, "2.5");
    EXPECT_EQ(r.mPDV, c.PDV);
    EXPECT_FALSE(Conexao.Connected());  // left closed
  }
  EXPECT_TRUE(FLog.empty());
}

TEST_F(Identificacao, FileNameTestIgnoresCaseAndTheConfigurationVariantHasNoPointOfSaleFlag) {
  // The lower-case link name must still be recognised as the point-of-sale database, whose file
  // name is upper case; the pid prefix keeps parallel runs apart.
  std::filesystem::path link = FDirorav->Path().parent_path() / (std::to_string(::getpid()) + "-dirorav.fdb");
  std::filesystem::remove(link);
  std::filesystem::create_symlink(FDirorav->Path(), link);
  TBuscaFilialOpcoes cfg;
  cfg.ComPDV = false;
  // With ComPDV false, mPDV is false even for the point-of-sale database.
  auto r = BuscaFilial(Conexao, QryPesGeral, test::FbServer() + ":" + link.string(), FSenhas.SenhaBanco(false), cfg);
  // The link is removed before the checks, so a failed expectation cannot leave it behind.
  std::filesystem::remove(link);
  EXPECT_EQ(r.mErro, "");
  EXPECT_EQ(r.mFilial, 7);
  EXPECT_FALSE(r.mPDV);
}

TEST_F(Identificacao, ConnectionFailuresReturnTheServerMessageAndWriteTheFailureLine) {
  static const struct {
    const char* Name;
    std::string Location;
    bool Own;
    int Filial;
  } cases[] = {
      {"own password on a default-password server", FDirorav->Location(), true, 0},
      {"missing file, point of sale", test::FbServer() + ":/nonexistent/DIRORAV.FDB", false, 0},
      {"missing file, store management", test::FbServer() + ":/nonexistent/VEVIVUVI.FDB", false, 1},
  };
  // Even with no connection, mFilial follows the file name: 0 for the DIRORAV paths, 1 for
  // VEVIVUVI, and contract and version stay empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FLog.clear();
    auto r = BuscaFilial(Conexao, QryPesGeral, c.Location, FSenhas.SenhaBanco(c.Own), Servico());
    EXPECT_NE(r.mErro, "");
    // The returned message must not contain the password that was tried.
    EXPECT_EQ(r.mErro.find(FSenhas.SenhaBanco(c.Own)), std::string::npos);
    EXPECT_EQ(r.mFilial, c.Filial);
    EXPECT_EQ(r.mContrato, "");
    EXPECT_EQ(r.mVersaoFB, "");
    ASSERT_EQ(FLog.size(), 1u);
    // The one log line starts with the 18-character "Erro BuscaFilial: " prefix and must carry
    // text after it.
    EXPECT_EQ(FLog[0].rfind("Erro BuscaFilial: ", 0), 0u) << FLog[0];
    EXPECT_GT(FLog[0].size(), 18u);
    EXPECT_FALSE(Conexao.Connected());
  }
}

TEST_F(Identificacao, LicenceWithoutContractOrNoRowGivesZeroesWithoutError) {
  // A new instance of the fixture rather than the shared FDirorav, since this test rewrites and
  // empties PROPSISTEMA.
  test::TFbFixtureDatabase db("dirorav", "DIRORAV.FDB");
  auto exec = [&](const std::string& sql) {
    TFbConnection c;
    test::ComoSysdba(c, db.Location(), FSenhas.SenhaBanco(false));
    TFbQuery q(c);
    q.SetSQL(sql);
    q.ExecSQL();
  };
  // A licence text with no contract in it gives "00002000" and no error, with filial 7.
  exec("update PROPSISTEMA set PRS_GLIC = 'ZARVO-LICENCA'");
  auto r = BuscaFilial(Conexao, QryPesGeral, db.Location(), FSenhas.SenhaBanco(false), Servico());
  EXPECT_EQ(r.mErro, "");
  EXPECT_EQ(r.mContrato, "00002000");
  EXPECT_EQ(r.mFilial, 7);

  // With no row left, filial falls to 0, contract stays "00002000" and still no error is reported.
  exec("delete from PROPSISTEMA");
  r = BuscaFilial(Conexao, QryPesGeral, db.Location(), FSenhas.SenhaBanco(false), Servico());
  EXPECT_EQ(r.mErro, "");
  EXPECT_EQ(r.mFilial, 0);
  EXPECT_EQ(r.mContrato, "00002000");
}

TEST_F(Identificacao, AServerThatRejectsTheProbeIsTheOldGeneration) {
  auto o = Servico();
  // The probe query is swapped for one the server rejects; the result is then version "1.5" while
  // the contract is still read and the connection left closed.
  o.Sonda = "SELECT NO_SUCH_FUNCTION('SYSTEM') AS Firebird FROM RDB$DATABASE";
  auto r = BuscaFilial(Conexao, QryPesGeral, FVevivuvi->Location(), FSenhas.SenhaBanco(false), o);
  EXPECT_EQ(r.mErro, "");
  EXPECT_EQ(r.mVersaoFB, "1.5");
  EXPECT_EQ(r.mContrato, "04562016");
  EXPECT_FALSE(Conexao.Connected());
}

}  // namespace
}  // namespace zarvo
