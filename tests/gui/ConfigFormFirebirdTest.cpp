// F2-Inclui and F8-Grava against the test Firebird server: the port probe (3051 through a
// forwarder, else 3050), the identification and the rewrite of the configuration file.
#include <QCheckBox>
#include <QTcpSocket>

#include "common/Text.h"
#include "gui/ConfigFormFixture.h"
#include "support/ChildProcess.h"
#include "support/FirebirdPeer.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

class ConfigFormFirebird : public test::ConfigFormTest {
 protected:
  static inline std::unique_ptr<test::TFbFixtureDatabase> FDirorav;
  static void SetUpTestSuite() { FDirorav = std::make_unique<test::TFbFixtureDatabase>("dirorav", "DIRORAV.FDB"); }
  static void TearDownTestSuite() { FDirorav.reset(); }
  std::string Path() const { return FDirorav->Path().string(); }
  std::string Stem() const { return UpperCase(ChangeFileExt(FDirorav->Path().filename().string(), "")); }
  void Inclui(const std::string& path) {
    FDialogs.Files = {QString::fromStdString(path)};
    Key(Qt::Key_F2);
  }
};

TEST_F(ConfigFormFirebird, IncluiProbesThePortAndGravaIdentifiesAndSaves) {
  WriteIni("[TFrmPrincipal]\r\nBackup=/srv/c\r\nHora=03:00:00\r\n");
  Open();
  Inclui(Path());
  ASSERT_TRUE(InEditState());
  EXPECT_EQ(Control<TCaixaComBotao>("FneCaminho")->text().toStdString(), "LOCALHOST/3050:" + Path());
  EXPECT_EQ(Control<QLineEdit>("EdtPersonalizarNome")->text().toStdString(), Stem());
  EXPECT_EQ(F->Modo(), TFrmInfBco::TModo::Novo);
  Click(Control<QCheckBox>("ChkEnvia"));
  Key(Qt::Key_F8);
  EXPECT_TRUE(FDialogs.Of("info").empty());
  EXPECT_FALSE(InEditState());
  EXPECT_EQ(Focus(), Control<QTableView>("GrdPath"));
  // Read back with the service's own reader.
  TTblBanco t = ReadBack();
  ASSERT_EQ(t.Count(), 1u);
  EXPECT_EQ(t[0].Bco_Des(), "LOCALHOST/3050:" + Path());
  EXPECT_EQ(t[0].Bco_nom(), Stem());
  EXPECT_EQ(t[0].Bco_Fil(), 7);
  EXPECT_EQ(t[0].bco_cto(), "01232015");
  EXPECT_EQ(t[0].bco_vfb(), "2.5");
  EXPECT_EQ(t[0].Bco_Aut(), "Nao");
  EXPECT_EQ(t[0].Bco_Web(), "S");
  EXPECT_EQ(LerSlots(Ini()).Horario.Hora, "03:00:00");
  EXPECT_EQ(Lib().TblBanco().index(0, TTblBancoModel::bco_cto).data().toString(), "0123/2015");

  // The same database again: the reference begins with its server part, so F2 lets it
  // through; the port is again 3050 and F8 refuses it.
  std::string before = IniText();
  Inclui(Path());
  ASSERT_TRUE(InEditState());
  Key(Qt::Key_F8);
  EXPECT_EQ(FDialogs.Of("info"), std::vector<std::string>{"Banco de Dados (.FDB) Já Informado!"});
  EXPECT_TRUE(InEditState());
  EXPECT_EQ(Focus(), Control<TCaixaComBotao>("FneCaminho")->Edit());
  EXPECT_EQ(IniText(), before);
}

TEST_F(ConfigFormFirebird, AForwarderOn3051IsFoundFirst) {
  test::TChildProcess socat("/usr/bin/socat", {"TCP-LISTEN:3051,bind=127.0.0.1,reuseaddr,fork", "TCP:127.0.0.1:3050"},
                            {});
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    QTcpSocket s;
    s.connectToHost("127.0.0.1", 3051);
    up = s.waitForConnected(100);
    if (!up) QTest::qWait(50);
  }
  ASSERT_TRUE(up) << "socat did not listen on 3051";
  Open();
  Inclui(Path());
  EXPECT_EQ(Control<TCaixaComBotao>("FneCaminho")->text().toStdString(), "LOCALHOST/3051:" + Path());
}

TEST_F(ConfigFormFirebird, ADatabaseThatCannotBeOpenedIsSavedWithoutIdentification) {
  Open();
  std::string missing = (test::FirebirdDataDir() / "NADA.FDB").string();
  Inclui(missing);
  EXPECT_EQ(Control<TCaixaComBotao>("FneCaminho")->text().toStdString(), "LOCALHOST/3050:" + missing);
  Key(Qt::Key_F8);
  EXPECT_TRUE(FDialogs.Of("info").empty());
  TTblBanco t = ReadBack();
  ASSERT_EQ(t.Count(), 1u);
  EXPECT_EQ(t[0].Bco_nom(), "NADA");
  EXPECT_EQ(t[0].Bco_Fil(), 0);
  EXPECT_EQ(t[0].bco_cto(), "");
  EXPECT_EQ(t[0].bco_vfb(), "");
}

TEST_F(ConfigFormFirebird, APathListedWithoutServerIsRefusedAtOnce) {
  WriteIni("[TFrmPrincipal]\r\nBanco01=" + Path() + "\r\nNomeBackup01=X\r\n");
  Open();
  Inclui(Path());
  EXPECT_EQ(FDialogs.Of("info"), std::vector<std::string>{"Banco de Dados (.FDB) Já Informado!"});
  EXPECT_FALSE(InEditState());
  EXPECT_EQ(Focus(), Control<QTableView>("GrdPath"));
  // A cancelled dialog does nothing.
  FDialogs.Messages.clear();
  FDialogs.Files = {std::nullopt};
  Key(Qt::Key_F2);
  EXPECT_FALSE(InEditState());
  EXPECT_EQ(FDialogs.Of("info").size(), 0u);
}

// A location longer than the file's 80 characters is refused at F8 with the limit named, and
// nothing is identified or written; one of exactly 80 is kept whole.
TEST_F(ConfigFormFirebird, ALocationLongerThanTheFilesFieldIsRefused) {
  Open();
  const std::string prefixo = "LOCALHOST/3050:";
  const std::string pasta = "/srv/dados/";
  auto caminho = [&](size_t total) {
    return pasta + std::string(total - prefixo.size() - pasta.size() - 4, 'L') + ".FDB";
  };
  Inclui(caminho(81));
  ASSERT_EQ(Control<TCaixaComBotao>("FneCaminho")->text().size(), 81);
  Key(Qt::Key_F8);
  EXPECT_EQ(FDialogs.Of("info"),
            std::vector<std::string>{"O Caminho do Banco de Dados Passa de 80 Caracteres! Use um Caminho Menor."});
  EXPECT_TRUE(InEditState());  // the entry stays, to be mended
  EXPECT_FALSE(std::filesystem::exists(Ini()));
  // Cut to 80 in the box, it is saved whole.
  FDialogs.Messages.clear();
  Control<TCaixaComBotao>("FneCaminho")->setText(QString::fromStdString(prefixo + caminho(80)));
  Key(Qt::Key_F8);
  EXPECT_TRUE(FDialogs.Of("info").empty());
  TTblBanco t = ReadBack();
  ASSERT_EQ(t.Count(), 1u);
  EXPECT_EQ(t[0].Bco_Des(), prefixo + caminho(80));
}

}  // namespace
}  // namespace zarvo
