// The backup browser against Azurite, with backups uploaded by the service's own upload code:
// the container table, the backup rows, sorting, download and join, and the faults of a
// download (a piece missing on the server or lost on the way, a manifest naming "../x").
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTableView>
#include <QTest>
#include <atomic>
#include <thread>

#include "cloud/AzureBlobClient.h"
#include "cloud/CloudOptions.h"
#include "cloud/CloudTransfer.h"
#include "common/Text.h"
#include "config/uListaBackup.h"
#include "gui/WidgetLookup.h"
#include "platform/ProfileIni.h"
#include "service/Principa.h"
#include "support/AzuriteBlobs.h"
#include "support/FaultProxy.h"
#include "support/FirebirdPeer.h"
#include "support/ScriptedDialogs.h"
#include "support/ServiceUpload.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

TEST(BackupRows, NamesFromTheManifestByFixedPositions) {
  static const struct {
    const char *Manifest, *Name, *Copia, *Filial, *Dia, *Sistema;
  } cases[] = {
      {"1-01-seg-dirorav.fmd", "1-01-seg-dirorav", "1", "01", "Segunda-Feira", "dirorav"},
      {"2-07-ter-loja.fmd", "2-07-ter-loja", "2", "07", "Terça-Feira", "loja"},
      {"3-12-qua-x.fmd", "3-12-qua-x", "3", "12", "Quarta-Feira", "x"},
      {"1-01-qui-a.fmd", "1-01-qui-a", "1", "01", "Quinta-Feira", "a"},
      {"1-01-sex-a.fmd", "1-01-sex-a", "1", "01", "Sexta-Feira", "a"},
      {"1-01-sab-a.fmd", "1-01-sab-a", "1", "01", "Sabado", "a"},
      {"1-01-dom-a.fmd", "1-01-dom-a", "1", "01", "Domingo", "a"},
      // A three-digit branch shifts everything after it: the positions are fixed.
      {"1-100-seg-dirorav.fmd", "1-100-seg-dirorav", "1", "10", "", "-dirorav"},
      {"1-01-Seg-a.fmd", "1-01-Seg-a", "1", "01", "", "a"},
      {"1-01-seg-abcdefghijklmnopqrstuvwxyz0123.fmd", "1-01-seg-abcdefghijklmnopqrstuvwxyz0123", "1", "01",
       "Segunda-Feira", "abcdefghijklmnopqrstuvwxy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Manifest);
    TLinhaBackup l = LinhaDoManifesto(TCloudFile::Create(c.Manifest, "c", "", cftFile, {}));
    EXPECT_EQ(l.Name, c.Name);
    EXPECT_EQ(l.Copia, c.Copia);
    EXPECT_EQ(l.Filial, c.Filial);
    EXPECT_EQ(l.Dia, c.Dia);
    EXPECT_EQ(l.Sistema, c.Sistema);
    EXPECT_EQ(l.FileType, "3");
  }
}

using test::Pattern;

class BackupBrowser : public ::testing::Test {
 protected:
  test::TTempDir FProg{"zarvo-browser"};
  test::TTempDir FService{"zarvo-browser-service"};
  std::unique_ptr<test::TFaultProxy> FProxy = std::make_unique<test::TFaultProxy>("127.0.0.1", 10000);
  test::TScriptedDialogs FDialogs;
  std::string FContrato = "8" + std::to_string(::getpid() % 1000000);
  std::unique_ptr<TSettings> FSettings;
  std::unique_ptr<TFrmLib> FLib;
  std::string FTopo, FPasta;  // the two archives' bytes
  fs::path FLocal;

  std::string Conta() const { return test::ShippedSettings().CloudAccountName(); }
  std::string SettingsText(int port) const {
    TSettings s = test::ShippedSettings();
    return "[Cloud]\r\nAccountName=" + s.CloudAccountName() + "\r\nAccountKey=" + s.CloudAccountKey() +
           "\r\nBlobEndpoint=http://127.0.0.1:" + std::to_string(port) + "/" + s.CloudAccountName() +
           "\r\n[Firebird]\r\nDefaultPassword=" + s.FirebirdDefaultPassword() + "\r\n";
  }
  std::unique_ptr<TAzureBlobClient> Client() const { return test::AzuriteClient(); }

  void Envia(const std::string& base, const std::string& bytes) {
    test::EnviaComoServico(FService.Path(), SettingsText(10000), FContrato, base, bytes);
  }
  // The programs' options with the retries' waits cut short.
  static TCloudOptions Rapidas(TCloudOptions o) {
    o.Retry.Base = std::chrono::milliseconds(10);
    return o;
  }

  void SetUp() override {
    // Two backups as the service leaves them: one at the container's top level (its name
    // holds "dirorav"), one in a folder of its own.
    FTopo = Pattern(9000000, 1);
    Envia("1-01-Seg-DIRORAV", FTopo);
    // The listing's times have whole seconds: the second backup is newer by one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    FPasta = Pattern(5000000, 2);
    Envia("2-07-Ter-LOJA", FPasta);
    test::WriteBytes(FProg / "ZarvoSettings.ini", SettingsText(FProxy->Port()));
    FSettings = std::make_unique<TSettings>(FProg / "ZarvoSettings.ini");
    FLib = std::make_unique<TFrmLib>(*FSettings, SystemNow, Rapidas(TCloudOptions::ConfigProgram()));
    FLocal = FProg / "dados";
    fs::create_directories(FLocal);
    TBancoRow r;
    r.SetBco_Des("LOCALHOST/3050:" + (FLocal / "DIRORAV.FDB").string());
    r.Setbco_cto(FContrato);
    FLib->DtsBanco().VaiPara(FLib->TblBanco().Inclui(r));
  }
  void TearDown() override {
    FLib.reset();  // its stores wait for their jobs
    TCloudResponseInfo info;
    Client()->DeleteContainer(FContrato, info);
  }

  std::unique_ptr<TFrmListaBackup> Open() {
    auto w = std::make_unique<TFrmListaBackup>(*FLib, FDialogs, FProg / "ZarvoBackup.ini", FLib->DtsBanco().Atual());
    w->show();
    QApplication::processEvents();
    return w;
  }
  int Row(TFrmListaBackup& w, const std::string& name) {
    for (int r = 0; r < w.TabelaBackup().rowCount(); ++r)
      if (w.TabelaBackup().Texto(r, "Name") == name) return r;
    return -1;
  }
  void Download(TFrmListaBackup& w, const std::string& name) {
    int r = Row(w, name);
    ASSERT_GE(r, 0) << name;
    test::Widget<QTableView>(&w, "DBGPesquisa")->setCurrentIndex(w.TabelaBackup().index(r, 1));
    w.BaixaBackup();
  }
  std::vector<std::string> LocalNames() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(FLocal)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }
};

TEST_F(BackupBrowser, OpensOnTheDatabasesFolderAndContractAndListsBothBackups) {
  auto w = Open();
  auto* grade = test::Widget<QTableView>(w.get(), "DBGPesquisa");
  auto* contrato = test::Widget<QLineEdit>(w.get(), "CloudPathField");
  EXPECT_EQ(w->LocalPath(), FLocal.string() + "/");
  EXPECT_TRUE(w->MostraBackups());
  EXPECT_EQ(contrato->text().toStdString(), FContrato);
  ASSERT_EQ(w->TabelaBackup().rowCount(), 2);
  auto& t = w->TabelaBackup();
  // Newest first: the folder backup was uploaded last.
  EXPECT_EQ(t.NomeOrdenacao(), "DecrescenteDateTime");
  EXPECT_EQ(t.Texto(0, "Name"), "2-07-ter-loja");
  EXPECT_EQ(t.Texto(0, "Path"), "2-07-ter-loja/");
  EXPECT_EQ(t.Texto(1, "Name"), "1-01-seg-dirorav");
  EXPECT_EQ(t.Texto(1, "Copia"), "1");
  EXPECT_EQ(t.Texto(1, "Filial"), "01");
  EXPECT_EQ(t.Texto(1, "Dia"), "Segunda-Feira");
  EXPECT_EQ(t.Texto(1, "Sistema"), "dirorav");
  EXPECT_EQ(t.Texto(1, "Path"), "");
  // Visible columns: icon, Copia, Filial, Dia, Sistema, Data.
  for (const char* hidden : {"Container", "Path", "Name", "FileType"})
    EXPECT_TRUE(grade->isColumnHidden(t.Coluna(hidden))) << hidden;
  EXPECT_FALSE(grade->isColumnHidden(t.Coluna("DateTime")));

  // Two clicks on "Data": ascending, then descending.
  int data = t.Coluna("DateTime");
  QTest::mouseClick(grade->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(grade->horizontalHeader()->sectionViewportPosition(data) + 5, 5));
  EXPECT_EQ(t.NomeOrdenacao(), "CrescenteDateTime");
  EXPECT_EQ(t.Texto(0, "Name"), "1-01-seg-dirorav");
  QTest::mouseClick(grade->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(grade->horizontalHeader()->sectionViewportPosition(data) + 5, 5));
  EXPECT_EQ(t.NomeOrdenacao(), "DecrescenteDateTime");
  EXPECT_EQ(t.Texto(0, "Name"), "2-07-ter-loja");

  // "Voltar" shows the containers without listing again; the contract is one of them.
  w->VoltarNuvem();
  EXPECT_FALSE(w->MostraBackups());
  bool found = false;
  for (int r = 0; r < w->TabelaContainer().rowCount(); ++r) found |= w->TabelaContainer().Texto(r, "Name") == FContrato;
  EXPECT_TRUE(found);
  EXPECT_EQ(w->TabelaContainer().NomeOrdenacao(), "CrescenteName");
  // Enter in the contract field lists its backups again.
  contrato->setText(QString::fromStdString(FContrato));
  QTest::keyClick(contrato, Qt::Key_Return);
  EXPECT_TRUE(w->MostraBackups());
  EXPECT_EQ(w->TabelaBackup().rowCount(), 2);
  w->close();
  EXPECT_EQ(TProfileIni(FProg / "ZarvoBackup.ini").ReadString("Diretorio", "FormVersion", ""), "0");
}

TEST_F(BackupBrowser, DownloadJoinsBothBackupsByteForByteAndCleansUp) {
  auto w = Open();
  auto* progresso = test::Widget<QProgressBar>(w.get(), "ProgressBarGeral");
  Download(*w, "1-01-seg-dirorav");
  Download(*w, "2-07-ter-loja");
  EXPECT_TRUE(FDialogs.Of("error").empty());
  EXPECT_EQ(LocalNames(), (std::vector<std::string>{"1-01-seg-dirorav.zip", "2-07-ter-loja.zip"}));
  EXPECT_TRUE(test::ReadBytes(FLocal / "1-01-seg-dirorav.zip") == FTopo);
  EXPECT_TRUE(test::ReadBytes(FLocal / "2-07-ter-loja.zip") == FPasta);
  EXPECT_EQ(progresso->maximum(), 2);  // the folder backup's two pieces
  EXPECT_EQ(progresso->value(), 2);
  EXPECT_FALSE(progresso->isVisible());
  // The local pane shows the result; a second download replaces the archive.
  EXPECT_EQ(test::Widget<QListWidget>(w.get(), "LocalFilesList")->count(), 2);
  test::WriteBytes(FLocal / "1-01-seg-dirorav.zip", "old");
  Download(*w, "1-01-seg-dirorav");
  EXPECT_TRUE(test::ReadBytes(FLocal / "1-01-seg-dirorav.zip") == FTopo);
}

TEST_F(BackupBrowser, APieceMissingOnTheServerDownloadsNothing) {
  TCloudResponseInfo info;
  ASSERT_TRUE(Client()->DeleteBlob(FContrato, "1-01-seg-dirorav.0002", info));
  auto w = Open();
  Download(*w, "1-01-seg-dirorav");
  EXPECT_EQ(FDialogs.Of("error"), std::vector<std::string>{"Backup Incompleto no Servidor! Verifique!"});
  EXPECT_TRUE(LocalNames().empty());
}

TEST_F(BackupBrowser, APieceLostTwiceOnTheWayLeavesNoArchive) {
  FProxy->SetRefuse([](const std::string& m, const std::string& p) {
    return m == "GET" && p.find("2-07-ter-loja.0002") != std::string::npos;
  });
  auto w = Open();
  Download(*w, "2-07-ter-loja");
  ASSERT_EQ(FDialogs.Of("error").size(), 1u);
  EXPECT_NE(FDialogs.Of("error")[0].find("2-07-ter-loja.0002"), std::string::npos) << FDialogs.Of("error")[0];
  // Every retry of the first pass and of the second.
  EXPECT_EQ(FProxy->Refused(), 2 * THttpRetryPolicy{}.Attempts);
  EXPECT_TRUE(LocalNames().empty());
}

TEST_F(BackupBrowser, APieceLostOnceIsFetchedByTheSecondPass) {
  std::atomic<int> tries{0};
  FProxy->SetRefuse([&](const std::string& m, const std::string& p) {
    return m == "GET" && p.find("1-01-seg-dirorav.0002") != std::string::npos &&
           tries++ < THttpRetryPolicy{}.Attempts;  // lost for all of the first pass's retries
  });
  // A piece left by an earlier, longer download of the same name changes nothing.
  test::WriteBytes(FLocal / "1-01-seg-dirorav.0009", "stale");
  auto w = Open();
  Download(*w, "1-01-seg-dirorav");
  EXPECT_TRUE(FDialogs.Of("error").empty());
  EXPECT_EQ(FProxy->Refused(), THttpRetryPolicy{}.Attempts);
  EXPECT_TRUE(test::ReadBytes(FLocal / "1-01-seg-dirorav.zip") == FTopo);
}

TEST_F(BackupBrowser, AnArchiveOfWholePiecesEndsWithAnEmptyPieceAndJoinsWhole) {
  std::string bytes = Pattern(8388608, 3);  // two full pieces: the third is empty
  Envia("3-02-Qua-DIRORAV", bytes);
  auto w = Open();
  Download(*w, "3-02-qua-dirorav");
  EXPECT_TRUE(FDialogs.Of("error").empty()) << FDialogs.Of("error").front();
  EXPECT_TRUE(test::ReadBytes(FLocal / "3-02-qua-dirorav.zip") == bytes);
}

TEST_F(BackupBrowser, ALostConnectionIsReportedAndLeavesNothing) {
  auto w = Open();
  FProxy.reset();  // the store's address stops answering
  Download(*w, "1-01-seg-dirorav");
  ASSERT_EQ(FDialogs.Of("error").size(), 1u);
  EXPECT_NE(FDialogs.Of("error")[0].find("1-01-seg-dirorav"), std::string::npos);
  EXPECT_TRUE(LocalNames().empty());
  EXPECT_TRUE(w->isVisible());
}

TEST_F(BackupBrowser, AManifestThatCannotBeFetchedIsReported) {
  auto w = Open();
  FProxy->SetRefuse([](const std::string& m, const std::string& p) {
    return m == "GET" && p.find("1-01-seg-dirorav.fmd") != std::string::npos;
  });
  Download(*w, "1-01-seg-dirorav");
  ASSERT_EQ(FDialogs.Of("error").size(), 1u);
  EXPECT_NE(FDialogs.Of("error")[0].find("1-01-seg-dirorav"), std::string::npos);
  EXPECT_TRUE(LocalNames().empty());
}

TEST_F(BackupBrowser, AManifestNamingAFileOutsideTheFolderIsRefused) {
  TCloudResponseInfo info;
  ASSERT_TRUE(Client()->PutBlockBlob(FContrato, "1-01-seg-dirorav.fmd", "1-01-seg-dirorav.0001\r\n../x\r\n", {}, info));
  auto w = Open();
  Download(*w, "1-01-seg-dirorav");
  ASSERT_EQ(FDialogs.Of("error").size(), 1u);
  EXPECT_NE(FDialogs.Of("error")[0].find("../x"), std::string::npos);
  EXPECT_TRUE(LocalNames().empty());
  EXPECT_FALSE(fs::exists(FProg / "x"));
}

// A hostile or damaged manifest may name any file of the download folder (the browser opens on
// the database's own folder): refused, and every such file left byte for byte.
TEST_F(BackupBrowser, AManifestNamingFilesOfTheFolderLeavesThemAlone) {
  test::WriteBytes(FLocal / "DIRORAV.FDB", "live database");
  test::WriteBytes(FLocal / "ZarvoBackup.ini", "[TFrmPrincipal]");
  TCloudResponseInfo info;
  ASSERT_TRUE(Client()->PutBlockBlob(FContrato, "1-01-seg-dirorav.fmd",
                                     "1-01-seg-dirorav.0001\r\nDIRORAV.FDB\r\nZarvoBackup.ini\r\n", {}, info));
  auto w = Open();
  Download(*w, "1-01-seg-dirorav");
  ASSERT_EQ(FDialogs.Of("error").size(), 1u);
  EXPECT_NE(FDialogs.Of("error")[0].find("DIRORAV.FDB"), std::string::npos) << FDialogs.Of("error")[0];
  EXPECT_EQ(test::ReadBytes(FLocal / "DIRORAV.FDB"), "live database");
  EXPECT_EQ(test::ReadBytes(FLocal / "ZarvoBackup.ini"), "[TFrmPrincipal]");
  EXPECT_EQ(LocalNames(), (std::vector<std::string>{"DIRORAV.FDB", "ZarvoBackup.ini"}));
}

TEST_F(BackupBrowser, TheLocalPane) {
  fs::create_directories(FLocal / "Sub");
  fs::create_directories(FLocal / ".oculta");
  test::WriteBytes(FLocal / "b.txt", "");
  test::WriteBytes(FLocal / ".a", "");
  auto w = Open();
  auto* lista = test::Widget<QListWidget>(w.get(), "LocalFilesList");
  auto* pasta = test::Widget<QLineEdit>(w.get(), "LocalPathField");
  std::vector<std::string> items;
  for (int i = 0; i < lista->count(); ++i) items.push_back(lista->item(i)->text().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"Sub", ".a", "b.txt"}));  // folders first, hidden ones out
  // Double click on a folder enters it; "Voltar" goes back up; "/" opens like a folder.
  lista->item(0)->setSelected(true);
  emit lista->itemDoubleClicked(lista->item(0));
  EXPECT_EQ(w->LocalPath(), (FLocal / "Sub").string() + "/");
  w->VoltarLocal();
  EXPECT_EQ(w->LocalPath(), FLocal.string() + "/");
  // A typed path with backslashes, then Enter.
  pasta->setText(QString::fromStdString(FLocal.string() + "\\Sub"));
  QTest::keyClick(pasta, Qt::Key_Return);
  EXPECT_EQ(w->LocalPath(), (FLocal / "Sub").string() + "/");
  // "Create Folder" makes the folder and enters it.
  FDialogs.Texts = {QString("Nova")};
  w->CriaPasta();
  EXPECT_TRUE(fs::is_directory(FLocal / "Sub" / "Nova"));
  EXPECT_EQ(w->LocalPath(), (FLocal / "Sub" / "Nova").string() + "/");
  w->AbrePasta("/");
  EXPECT_EQ(w->LocalPath(), "/");
  w->VoltarLocal();
  EXPECT_EQ(w->LocalPath(), "");  // the drive list
  EXPECT_EQ(lista->item(0)->text().toStdString(), "/");
}

}  // namespace
}  // namespace zarvo
