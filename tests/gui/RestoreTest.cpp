// The restore window on the real Firebird server: a downloaded archive or a backup file put
// back over a configured database, the server's lines in the log box, and the failures.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "common/Zip.h"
#include "config/uInfBcoControles.h"
#include "config/uInfRes.h"
#include "firebird/FbRestauracaoSegura.h"
#include "firebird/FbServices.h"
#include "gui/ConfigFormFixture.h"
#include "platform/StopRequest.h"
#include "support/FirebirdPeer.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

class Restore : public test::ConfigFormTest {
 protected:
  static inline std::unique_ptr<test::TFbFixtureDatabase> FOrigem;
  static inline std::unique_ptr<test::TFbWritableDir> FBackups;
  static void SetUpTestSuite() {
    FOrigem = std::make_unique<test::TFbFixtureDatabase>("dirorav", "DIRORAV.FDB");
    FBackups = std::make_unique<test::TFbWritableDir>("restore");
    TFbServices s(test::FbServer(), "SYSDBA", test::FbPassword());
    s.Backup(FOrigem->Path().string(), (*FBackups / "origem.fbk").string(), {});
  }
  static void TearDownTestSuite() {
    FOrigem.reset();
    FBackups.reset();
  }

  test::TFbTestDatabase FAlvo{"ALVO.FDB"};  // an empty database the restore replaces
  // What the restore fills, as the properties form keeps it for its restore window.
  std::string FArqBkpNom, FArqFDB;
  std::unique_ptr<TFrmRestore> W;

  void SetUp() override {
    WriteIni(
        "[TFrmPrincipal]\r\nBanco01=LOCALHOST/3050:/nao/existe/OUTRO.FDB\r\nNomeBackup01=OUTRO\r\n"
        "Banco02=LOCALHOST/3050:" +
        FAlvo.Path().string() + "\r\nNomeBackup02=ALVO\r\n");
    Open();
    Lib().DtsBanco().VaiPara(1);
    W = std::make_unique<TFrmRestore>(Lib(), FDialogs, FArqBkpNom, FArqFDB, F.get());
    W->show();
    QApplication::processEvents();
  }
  // A control of the restore window, by its object name.
  template <class T>
  T* RestoreControl(const char* name, std::source_location where = std::source_location::current()) const {
    return test::Widget<T>(W.get(), name, where);
  }
  void TearDown() override {
    W.reset();
    ConfigFormTest::TearDown();
    fs::remove(Anterior());
  }
  fs::path Anterior() const { return TArquivosRestauracao::De(FAlvo.Path()).Anterior; }

  // A copy of the fixture's backup under a name of the test's choosing, zipped or not.
  fs::path Backup(const std::string& name, const std::string& zipEntry = "") {
    fs::path p = *FBackups / name;
    if (zipEntry.empty()) {
      fs::copy_file(*FBackups / "origem.fbk", p, fs::copy_options::overwrite_existing);
    } else {
      TZipWriter z(p);
      z.AddFile(*FBackups / "origem.fbk", zipEntry, {});
      z.Commit();
    }
    return p;
  }
  // Restaura with the operator's answer to the question that names what is replaced.
  void Restaura(const fs::path& file, bool resposta = true) {
    FDialogs.Answers.assign(1, resposta);
    RestoreControl<QLineEdit>("Edt_Res")->setText(QString::fromStdString(file.string()));
    QTest::mouseClick(RestoreControl<QPushButton>("BtnConfirma"), Qt::LeftButton);
    QApplication::processEvents();
  }
  bool AlvoVazio() {
    // The empty database has no FILIAL table: a query of it fails.
    try {
      Filiais();
      return false;
    } catch (const EFirebird&) {
      return true;
    }
  }
  int Filiais() {
    TFbConnection c;
    FAlvo.Connect(c);
    TFbQuery q(c);
    q.SetSQL("SELECT COUNT(*) AS N FROM FILIAL");
    q.Open();
    return q.FieldByName("N").AsInteger();
  }
  bool Succeeded() const {
    for (const auto& m : FDialogs.Of("info"))
      if (m.rfind("Restauração Realizada Com Sucesso!", 0) == 0) return true;
    return false;
  }
};

TEST_F(Restore, ADownloadedArchiveIsExtractedAndRestoredOverTheChosenDatabase) {
  EXPECT_EQ(W->windowTitle().toStdString(), "Restauração");
  EXPECT_EQ(RestoreControl<QComboBox>("DBCBanco")->currentIndex(), 1);  // the grid's current row
  fs::path zip = Backup("1-01-seg-dirorav.zip", "1-01-seg-dirorav.fbk");
  Restaura(zip);
  EXPECT_TRUE(FDialogs.Of("error").empty()) << FDialogs.Of("error").front();
  EXPECT_TRUE(Succeeded());
  EXPECT_TRUE(fs::exists(*FBackups / "1-01-seg-dirorav.fbk"));  // stays beside the archive
  EXPECT_EQ(FArqBkpNom, (*FBackups / "1-01-seg-dirorav.fbk").string());
  EXPECT_EQ(FArqFDB, "LOCALHOST/3050:" + FAlvo.Path().string());
  EXPECT_NE(RestoreControl<QPlainTextEdit>("MmoLista")->toPlainText().indexOf("gbak:"), -1);
  EXPECT_GT(RestoreControl<QProgressBar>("PBExecucao")->value(), 0);
  EXPECT_FALSE(W->isVisible());  // closed after a completed restore
  EXPECT_EQ(Filiais(), 2);
  // The operator was told where the old database went, and it is there.
  EXPECT_NE(FDialogs.Of("info").back().find("O banco anterior foi guardado em " + Anterior().string()),
            std::string::npos);
  EXPECT_TRUE(fs::exists(Anterior()));
}

// The location about to be overwritten stays readable whatever its length: cut in its middle,
// never at its end, with the whole of it as the tooltip.
TEST_F(Restore, TheWholeLocationIsInSightItsFileNameAlways) {
  auto* banco = RestoreControl<QComboBox>("DBCBanco");
  const QString local = QString::fromStdString("LOCALHOST/3050:" + FAlvo.Path().string());
  ASSERT_EQ(banco->currentText(), local);
  EXPECT_EQ(banco->toolTip(), local);
  const QString mostrado = static_cast<TComboCaminho*>(banco)->TextoMostrado();
  EXPECT_TRUE(mostrado.endsWith("ALVO.FDB")) << mostrado.toStdString();
  EXPECT_TRUE(mostrado.startsWith("LOCALHOST/")) << mostrado.toStdString();
  EXPECT_LE(banco->fontMetrics().horizontalAdvance(mostrado), banco->width());
  // The list's other row, chosen there, brings its own tooltip.
  banco->setCurrentIndex(0);
  EXPECT_EQ(banco->toolTip(), "LOCALHOST/3050:/nao/existe/OUTRO.FDB");
  EXPECT_TRUE(static_cast<TComboCaminho*>(banco)->TextoMostrado().endsWith("OUTRO.FDB"));
}

// Picking the backup leaves the focus on "Restaura"; Enter there starts the restore (its
// question first), instead of moving on.
TEST_F(Restore, EnterOnRestauraAfterPickingTheBackupStartsIt) {
  const fs::path fbk = Backup("enter.fbk");
  FDialogs.Files.assign(1, QString::fromStdString(fbk.string()));
  QTest::mouseClick(RestoreControl<QPushButton>("BtnRestore"), Qt::LeftButton);
  auto* restaura = RestoreControl<QPushButton>("BtnConfirma");
  ASSERT_EQ(QApplication::focusWidget(), restaura);
  FDialogs.Answers.assign(1, false);
  QTest::keyClick(restaura, Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(FDialogs.Of("question").size(), 1u);
  EXPECT_NE(FDialogs.Of("question")[0].find(fbk.string()), std::string::npos);
  EXPECT_TRUE(AlvoVazio());  // the answer was No
}

TEST_F(Restore, TheOperatorIsAskedFirstAndNoChangesNothing) {
  fs::path zip = Backup("2-03-ter-dirorav.zip", "2-03-ter-dirorav.fbk");
  Restaura(zip, false);
  auto perguntas = FDialogs.Of("question");
  ASSERT_EQ(perguntas.size(), 1u);
  // The database in full, the backup file and its date.
  EXPECT_NE(perguntas[0].find("LOCALHOST/3050:" + FAlvo.Path().string()), std::string::npos) << perguntas[0];
  EXPECT_NE(perguntas[0].find(zip.string() + " de "), std::string::npos) << perguntas[0];
  EXPECT_NE(perguntas[0].find(Anterior().string()), std::string::npos) << perguntas[0];
  EXPECT_FALSE(Succeeded());
  EXPECT_TRUE(FDialogs.Of("error").empty());
  EXPECT_FALSE(fs::exists(*FBackups / "2-03-ter-dirorav.fbk"));  // not even extracted
  EXPECT_TRUE(W->isVisible());
  EXPECT_TRUE(AlvoVazio());

  Restaura(zip, true);
  EXPECT_TRUE(Succeeded());
  EXPECT_EQ(Filiais(), 2);
}

TEST_F(Restore, ABackupFileIsRestoredDirectlyAndAnArchiveInCapitalsFindsItsEntry) {
  Restaura(Backup("direto.FBK"));
  EXPECT_TRUE(Succeeded());
  EXPECT_EQ(FArqBkpNom, (*FBackups / "direto.FBK").string());
  EXPECT_EQ(Filiais(), 2);

  W = std::make_unique<TFrmRestore>(Lib(), FDialogs, FArqBkpNom, FArqFDB, F.get());
  W->show();
  FDialogs.Messages.clear();
  Restaura(Backup("X.ZIP", "x.fbk"));
  EXPECT_TRUE(Succeeded());
  EXPECT_EQ(FArqBkpNom, (*FBackups / "x.fbk").string());
}

// SIGTERM or SIGINT reach the program as a stop request (its signal thread): the restore is
// abandoned at the server's next line and nothing of it stays.
TEST_F(Restore, AStopDuringTheRestoreLeavesTheDatabaseAsItWas) {
  QTimer::singleShot(0, [] { RequestStop(); });
  Restaura(Backup("parado.fbk"));
  ClearStopRequest();
  EXPECT_FALSE(Succeeded());
  EXPECT_TRUE(FDialogs.Of("error").empty());
  EXPECT_TRUE(AlvoVazio());
  EXPECT_FALSE(fs::exists(TArquivosRestauracao::De(FAlvo.Path()).Nova));
  EXPECT_FALSE(fs::exists(Anterior()));
}

TEST_F(Restore, ADatabaseInUseIsNotReplaced) {
  TFbConnection emUso;
  FAlvo.Connect(emUso);
  Restaura(Backup("emuso.fbk"));
  EXPECT_EQ(FDialogs.Of("error"), std::vector<std::string>{"Sistema Em Execução. Favor Finalizá-lo!"});
  EXPECT_FALSE(Succeeded());
  EXPECT_TRUE(W->isVisible());
  EXPECT_TRUE(RestoreControl<QPushButton>("BtnConfirma")->isEnabled());  // the controls are back
  EXPECT_TRUE(RestoreControl<QLineEdit>("Edt_Res")->isEnabled());
  emUso.Close();
  EXPECT_TRUE(AlvoVazio());  // not replaced
}

TEST_F(Restore, ACorruptBackupShowsTheServersMessage) {
  fs::path bad = *FBackups / "corrupto.fbk";
  test::WriteBytes(bad, std::string(4096, 'z'));
  fs::permissions(bad, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read | fs::perms::group_read);
  Restaura(bad);
  ASSERT_EQ(FDialogs.Of("error").size(), 1u);
  EXPECT_NE(FDialogs.Of("error")[0], "Sistema Em Execução. Favor Finalizá-lo!");
  EXPECT_FALSE(FDialogs.Of("error")[0].empty());
  EXPECT_FALSE(Succeeded());
  EXPECT_TRUE(W->isVisible());
}

TEST_F(Restore, AnArchiveWithAnEntryOutsideItsFolderIsRefused) {
  // Last week's backup of the same name lies beside the archive: it must not be restored.
  Backup("mau.fbk");
  fs::path zip = *FBackups / "mau.zip";
  {
    TZipWriter z(zip);
    z.AddBytes("x", "../fora.fbk", {});
    z.AddBytes("y", "mau.fbk", {});
    z.Commit();
  }
  Restaura(zip);
  auto info = FDialogs.Of("info");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_NE(info[0].find("../fora.fbk"), std::string::npos) << info[0];
  EXPECT_FALSE(Succeeded());
  EXPECT_FALSE(fs::exists(FBackups->Path().parent_path() / "fora.fbk"));
  EXPECT_TRUE(AlvoVazio());
}

// Only the backup file the archive is named after is written: any other entry stays unread,
// whatever file of the folder it names.
TEST_F(Restore, AnArchiveNeverWritesAnythingButItsBackupFile) {
  test::WriteBytes(*FBackups / "DIRORAV.FDB", "live database");
  fs::path zip = *FBackups / "troca.zip";
  {
    TZipWriter z(zip);
    z.AddBytes("overwritten", "DIRORAV.FDB", {});
    z.AddFile(*FBackups / "origem.fbk", "troca.fbk", {});
    z.AddBytes("extra", "novo.txt", {});
    z.Commit();
  }
  Restaura(zip);
  EXPECT_EQ(test::ReadBytes(*FBackups / "DIRORAV.FDB"), "live database");
  EXPECT_FALSE(fs::exists(*FBackups / "novo.txt"));
  EXPECT_TRUE(Succeeded());
  EXPECT_EQ(Filiais(), 2);
  fs::remove(*FBackups / "DIRORAV.FDB");
}

TEST_F(Restore, NoFileNamedAndAMissingFile) {
  Restaura("");
  EXPECT_EQ(FDialogs.Of("info"), std::vector<std::string>{"Favor Informar a Origem da Cópia de Segurança!"});
  EXPECT_EQ(Focus(), RestoreControl<QLineEdit>("Edt_Res"));
  FDialogs.Messages.clear();
  Restaura(*FBackups / "nada.fbk");
  EXPECT_EQ(FDialogs.Of("info"), std::vector<std::string>{"Cópia de Segurança Inexistente!"});
  EXPECT_TRUE(FDialogs.Of("question").empty());
  EXPECT_TRUE(W->isVisible());
}

TEST_F(Restore, TheListSharesTheCurrentRowAndTheDialogFillsTheFileBox) {
  RestoreControl<QComboBox>("DBCBanco")->setCurrentIndex(0);
  EXPECT_EQ(Lib().DtsBanco().LinhaAtual(), 0);
  FDialogs.Files = {QString("/tmp/escolhido.zip")};
  QTest::mouseClick(RestoreControl<QPushButton>("BtnRestore"), Qt::LeftButton);
  EXPECT_EQ(RestoreControl<QLineEdit>("Edt_Res")->text().toStdString(), "/tmp/escolhido.zip");
  EXPECT_EQ(Focus(), RestoreControl<QPushButton>("BtnConfirma"));
  // Escape closes the window.
  RestoreControl<QLineEdit>("Edt_Res")->setFocus();
  QTest::keyClick(RestoreControl<QLineEdit>("Edt_Res"), Qt::Key_Escape);
  EXPECT_FALSE(W->isVisible());
}

// The menu item opens the window modally and registers its log box for the cloud logger.
TEST_F(Restore, TheMenuOpensTheRestoreWindow) {
  W.reset();
  std::string title;
  bool registered = false;
  QTimer::singleShot(0, [&] {
    QWidget* m = QApplication::activeModalWidget();
    ASSERT_TRUE(m);
    title = m->windowTitle().toStdString();
    Lib().LogHook("linha do logger", cltInfo);
    QApplication::processEvents();
    registered = m->findChild<QPlainTextEdit*>("MmoLista")->toPlainText().contains("linha do logger");
    m->close();
  });
  Control<QAction>("MenRestaurar")->trigger();
  EXPECT_EQ(title, "Restauração");
  EXPECT_TRUE(registered);
}

}  // namespace
}  // namespace zarvo
