// The properties form driven as an operator drives it: keys, clicks, and the dialogs' answers.
#include <sys/stat.h>

#include <cstdio>

#include <QCheckBox>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <thread>

#include "backupset/UltimasExecucoes.h"
#include "config/uLibInstancia.h"
#include "support/ChildProcess.h"
#include "gui/ConfigFormFixture.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using test::ConfigFormTest;
using test::ReadBytes;
using test::SourceDir;
using test::WriteBytes;

const char* const kTwoRows =
    "[TFrmPrincipal]\r\n"
    "Banco01=LOCALHOST/3050:/srv/dados/DIRORAV.FDB\r\nNomeBackup01=DIRORAV\r\nAutentica01=Nao\r\nWeb01=S\r\n"
    "Filial01=7\r\nContrato01=01232015\r\nVersaoFB01=2.5\r\n"
    "Banco02=LOCALHOST/3051:/srv/dados/VEVIVUVI.FDB\r\nNomeBackup02=LOJA\r\nAutentica02=Sim\r\nWeb02=N\r\n"
    "Filial02=1\r\nContrato02=04562016\r\nVersaoFB02=2.5\r\n"
    "Backup=/srv/copia1\r\nHora=02:00:00\r\nBackup2=\r\nHora2=  :  :  \r\nBackup3=/srv/copia3\r\nHora3=14:00:00\r\n";

TEST_F(ConfigFormTest, StartShowsTheFileInTheGridAndTheScheduleBoxes) {
  WriteIni(kTwoRows);
  Open();
  EXPECT_EQ(F->windowTitle(), "Zarvo Backup - 19.001");
  auto& m = Lib().TblBanco();
  ASSERT_EQ(m.rowCount(), 2);
  EXPECT_EQ(m.index(0, TTblBancoModel::bco_cto).data().toString(), "0123/2015");
  EXPECT_EQ(m.index(1, TTblBancoModel::Bco_nom).data().toString(), "LOJA");
  EXPECT_EQ(m.headerData(TTblBancoModel::bco_vfb, Qt::Horizontal).toString(), "FB");
  EXPECT_EQ(Control<TCaixaComBotao>("Edt_Bkp")->text(), "/srv/copia1");
  EXPECT_EQ(Control<TTimeEdit>("Edt_Hrs")->Texto(), "02:00:00");
  EXPECT_EQ(Control<TTimeEdit>("Edt_Hr2")->Texto(), "  :  :  ");
  EXPECT_EQ(Control<TTimeEdit>("Edt_Hr3")->Texto(), "14:00:00");
  // A blank time box is enabled too: its text is not empty.
  EXPECT_TRUE(Control<TTimeEdit>("Edt_Hr2")->isEnabled());
  // Browse state; the maintainer's functions are off without their marker files.
  EXPECT_FALSE(Control<QWidget>("PnlBackup")->isVisible());
  EXPECT_FALSE(Control<QPushButton>("BtnGrava")->isEnabled());
  EXPECT_FALSE(Control<QPushButton>("BtnCancela")->isEnabled());
  EXPECT_TRUE(Control<QPushButton>("BtnAltera")->isEnabled());
  EXPECT_FALSE(Control<QPushButton>("BtnNovo")->isEnabled());
  EXPECT_FALSE(Control<QAction>("MenListaBackups")->isVisible());
  EXPECT_EQ(Focus(), Control<QTableView>("GrdPath"));
}

// The file's numbering serves 99 databases: F2 refuses a hundredth before any dialog.
TEST_F(ConfigFormTest, AHundredthDatabaseIsRefused) {
  std::string rows;
  for (int i = 1; i <= 99; ++i) {
    char n[8];
    std::snprintf(n, sizeof n, "%02d", i);
    rows += std::string("Banco") + n + "=LOCALHOST/3050:/d/B" + n + ".FDB\r\nNomeBackup" + n + "=B" + n + "\r\n";
  }
  WriteIni("[TFrmPrincipal]\r\n" + rows + "Backup=\r\nHora=  :  :  \r\n");
  Open();
  Key(Qt::Key_F2);
  EXPECT_EQ(FDialogs.Of("info"),
            std::vector<std::string>{"O arquivo de configuração serve no máximo 99 bancos de dados."});
  EXPECT_TRUE(FDialogs.Of("file").empty());
}

TEST_F(ConfigFormTest, MarkerFilesSwitchOnTheMaintainersFunctions) {
  Marker("acessodesenvolvimento.dsm");
  Marker("acessowebservice.dsm");
  Open();
  EXPECT_TRUE(Control<QPushButton>("BtnNovo")->isEnabled());
  EXPECT_TRUE(Control<QAction>("MenListaBackups")->isVisible());
  // No file: empty boxes and table, nothing reported; with no rows there is nothing to alter.
  EXPECT_EQ(Lib().TblBanco().rowCount(), 0);
  EXPECT_FALSE(Control<QPushButton>("BtnAltera")->isEnabled());
  EXPECT_FALSE(Control<QPushButton>("BtnExclui")->isEnabled());
  EXPECT_TRUE(FDialogs.Messages.empty());
}

// Validation of the schedule (F8 with no entry being edited validates only).
TEST_F(ConfigFormTest, ConfirmaValidatesTheScheduleAndWritesNothing) {
  static const struct {
    const char* Name;
    const char *D1, *T1, *D2, *T2, *D3, *T3;
    const char* Message;  // "" = accepted
    const char* Focus;
  } cases[] = {
      {"same time in two slots, third blank", "/a", "10:00:00", "/b", "10:00:00", "", "  :  :  ", "", ""},
      {"half an hour apart", "/a", "10:00:00", "/b", "10:30:00", "",
       "  :  :  ", "Intervalo Mínimo de 1 Hora Entre Cópias de Segurança!", "Edt_Hr2"},
      {"no wrap at midnight", "/a", "23:30:00", "/b", "00:10:00", "", "  :  :  ", "", ""},
      {"folder without a time", "/a", "10:00:00", "/b", "  :  :  ", "",
       "  :  :  ", "Favor Definir Horário para Cópia Agendada!", "Edt_Hr2"},
      {"time without a folder", "/a", "10:00:00", "", "08:00:00", "",
       "  :  :  ", "Favor Definir Destino Para Cópia Agendada!", "Edt_Bk2"},
      {"59 minutes apart", "/a", "10:00:00", "", "  :  :  ", "/c", "10:59:59",
       "Intervalo Mínimo de 1 Hora Entre Cópias de Segurança!", "Edt_Hr3"},
      {"seconds do not count", "/a", "10:00:59", "", "  :  :  ", "/c", "11:00:00", "", ""},
      {"second slot blank, first and third equal", "/a", "10:00:00", "", "  :  :  ", "/c", "10:00:00", "", ""},
      // Every slot is checked for a missing folder before any for a missing time.
      {"missing time in 1, missing folder in 2", "/a", "  :  :  ", "", "08:00:00", "",
       "  :  :  ", "Favor Definir Destino Para Cópia Agendada!", "Edt_Bk2"},
      {"one hour apart", "/a", "10:00:00", "/b", "11:00:00", "/c", "12:00:00", "", ""},
      {"nothing scheduled", "", "  :  :  ", "", "  :  :  ", "", "  :  :  ", "", ""},
  };
  Open();
  auto* hrs = Control<TTimeEdit>("Edt_Hrs");
  auto* hr2 = Control<TTimeEdit>("Edt_Hr2");
  auto* hr3 = Control<TTimeEdit>("Edt_Hr3");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FDialogs.Messages.clear();
    Control<TCaixaComBotao>("Edt_Bkp")->setText(c.D1);
    Control<TCaixaComBotao>("Edt_Bk2")->setText(c.D2);
    Control<TCaixaComBotao>("Edt_Bk3")->setText(c.D3);
    // A time needs its folder to be enabled; the rule under test is the validation.
    for (auto [t, v] : {std::pair{hrs, c.T1}, {hr2, c.T2}, {hr3, c.T3}}) {
      t->setEnabled(true);
      t->SetTexto(v);
    }
    Control<QTableView>("GrdPath")->setFocus();
    Key(Qt::Key_F8);
    if (*c.Message) {
      EXPECT_EQ(FDialogs.Of("info"), std::vector<std::string>{c.Message});
      EXPECT_EQ(FocusName(), c.Focus);
    } else {
      EXPECT_TRUE(FDialogs.Messages.empty());
    }
    EXPECT_FALSE(fs::exists(Ini()));
  }
}

TEST_F(ConfigFormTest, EmptyingAFolderBlanksAndDisablesItsTime) {
  WriteIni(kTwoRows);
  Open();
  Control<TCaixaComBotao>("Edt_Bk3")->setFocus();
  Control<TCaixaComBotao>("Edt_Bk3")->Edit()->selectAll();
  Key(Qt::Key_Delete);
  EXPECT_FALSE(Control<TTimeEdit>("Edt_Hr3")->isEnabled());
  EXPECT_EQ(Control<TTimeEdit>("Edt_Hr3")->Texto(), "  :  :  ");
  Type(Control<TCaixaComBotao>("Edt_Bk3")->Edit(), "/x");
  EXPECT_TRUE(Control<TTimeEdit>("Edt_Hr3")->isEnabled());
}

TEST_F(ConfigFormTest, AFolderBoxNamingTheProgramFolderIsRefusedOnLeaving) {
  Open();
  // With or without a final "/": both name the program folder.
  for (std::string text : {FDir.Path().string(), FDir.Path().string() + "/"}) {
    SCOPED_TRACE(text);
    FDialogs.Messages.clear();
    Control<TCaixaComBotao>("Edt_Bk2")->setText(QString::fromStdString(text));
    Control<TCaixaComBotao>("Edt_Bk2")->Edit()->setFocus();
    Key(Qt::Key_Tab);
    QTest::qWait(20);
    EXPECT_EQ(FDialogs.Of("info"),
              std::vector<std::string>{
                  "Destino da cópia deve ser diferente da pasta onde está instalado o gerenciador de backup!"});
    EXPECT_EQ(Focus(), Control<TCaixaComBotao>("Edt_Bk2")->Edit());
    EXPECT_EQ(Control<TCaixaComBotao>("Edt_Bk2")->text().toStdString(), text);  // kept for the operator to correct
  }
  FDialogs.Messages.clear();
  Control<TCaixaComBotao>("Edt_Bk2")->setText("/srv/outra");
  Key(Qt::Key_Tab);
  QTest::qWait(20);
  EXPECT_TRUE(FDialogs.Messages.empty());
  EXPECT_EQ(Focus(), Control<TTimeEdit>("Edt_Hr2"));
}

// Two boxes that both fail their check on leaving: the focus goes back once, not back and forth.
TEST_F(ConfigFormTest, TwoRefusedBoxesDoNotHandTheFocusBackAndForth) {
  Open();
  QString programa = QString::fromStdString(FDir.Path().string());
  Control<TCaixaComBotao>("Edt_Bkp")->setText(programa);
  Control<TCaixaComBotao>("Edt_Bk2")->setText(programa);
  Control<TTimeEdit>("Edt_Hrs")->SetTexto("99:00:00");
  Control<TTimeEdit>("Edt_Hr2")->SetTexto("99:00:00");
  FDialogs.Messages.clear();
  Control<TCaixaComBotao>("Edt_Bkp")->Edit()->setFocus();
  QApplication::processEvents();
  Control<TCaixaComBotao>("Edt_Bk2")->Edit()->setFocus();  // a click on the second folder box
  QTest::qWait(100);
  EXPECT_EQ(FDialogs.Of("info").size(), 1u);
  EXPECT_EQ(Focus(), Control<TCaixaComBotao>("Edt_Bkp")->Edit());
  Control<TCaixaComBotao>("Edt_Bkp")->setText("/srv/a");
  Control<TCaixaComBotao>("Edt_Bk2")->setText("/srv/b");
  Control<TTimeEdit>("Edt_Hrs")->setFocus();
  QTest::qWait(50);
  FDialogs.Messages.clear();
  Control<TTimeEdit>("Edt_Hr2")->setFocus();
  QTest::qWait(100);
  EXPECT_EQ(Focus(), Control<TTimeEdit>("Edt_Hrs"));
  EXPECT_TRUE(FDialogs.Messages.empty());
}

TEST_F(ConfigFormTest, AnUnreadableFileStopsTheProgramInsteadOfShowingAnEmptyTable) {
  std::filesystem::create_directories(Ini());  // exists, cannot be read as a file
  WriteBytes(FDir / "ZarvoSettings.ini", ReadBytes(SourceDir() / "packaging" / "ZarvoSettings.ini"));
  TOpcoesConfig o;
  o.ProgramDir = FDir.Path();
  o.Settings = std::make_shared<TSettings>(FDir / "ZarvoSettings.ini");
  o.Dialogos = &FDialogs;
  EXPECT_ANY_THROW(TFrmInfBco form(std::move(o)));
}

TEST_F(ConfigFormTest, AnInvalidTimeKeepsTheFocusWithoutAMessage) {
  WriteIni(kTwoRows);
  Open();
  TypeTime(Control<TTimeEdit>("Edt_Hrs"), "250000");
  EXPECT_EQ(Control<TTimeEdit>("Edt_Hrs")->Texto(), "25:00:00");
  Key(Qt::Key_Tab);
  QTest::qWait(20);
  EXPECT_EQ(Focus(), Control<TTimeEdit>("Edt_Hrs"));
  EXPECT_TRUE(FDialogs.Messages.empty());
  TypeTime(Control<TTimeEdit>("Edt_Hrs"), "230000");
  Key(Qt::Key_Tab);
  QTest::qWait(20);
  EXPECT_NE(Focus(), Control<TTimeEdit>("Edt_Hrs"));
}

TEST_F(ConfigFormTest, TheBlankTimeRoundTripsThroughTheFile) {
  WriteIni(kTwoRows);
  Open();
  // Deleting the last row rewrites the file (the schedule is valid).
  Lib().DtsBanco().VaiPara(1);
  FDialogs.Answers = {true};
  Key(Qt::Key_F4);
  EXPECT_EQ(FDialogs.Of("question"), std::vector<std::string>{"Confirma a Exclusão?"});
  std::string text = IniText();
  EXPECT_NE(text.find("Hora2=  :  :  \r\n"), std::string::npos) << text;
  EXPECT_EQ(ReadBack().Count(), 1u);
  auto agenda = LerSlots(Ini());
  EXPECT_EQ(agenda.Horario.Hora, "02:00:00");
  EXPECT_EQ(agenda.Backup3, "/srv/copia3");
  // Loaded again, the blank time is blank again.
  F.reset();
  Open();
  EXPECT_EQ(Control<TTimeEdit>("Edt_Hr2")->Texto(), "  :  :  ");
}

TEST_F(ConfigFormTest, DeletingTheLastRowWritesTheScheduleKeysOnly) {
  WriteIni(
      "[TFrmPrincipal]\r\nBanco01=LOCALHOST/3050:/a/DIRORAV.FDB\r\nNomeBackup01=A\r\n"
      "Backup=/srv/c\r\nHora=03:00:00\r\nBackup2=\r\nHora2=  :  :  \r\nBackup3=\r\nHora3=  :  :  \r\n");
  Open();
  FDialogs.Answers = {false, true};  // No keeps the row, Yes deletes it
  Click(Control<QPushButton>("BtnExclui"));
  EXPECT_EQ(Lib().TblBanco().rowCount(), 1);
  Click(Control<QPushButton>("BtnExclui"));
  EXPECT_EQ(Lib().TblBanco().rowCount(), 0);
  EXPECT_EQ(IniText(),
            "[TFrmPrincipal]\r\nBackup=/srv/c\r\nHora=03:00:00\r\nBackup2=\r\nHora2=  :  :  \r\n"
            "Backup3=\r\nHora3=  :  :  \r\n");
  EXPECT_FALSE(Control<QPushButton>("BtnExclui")->isEnabled());
}

TEST_F(ConfigFormTest, CancelaAsksAndGoesBackToBrowsing) {
  WriteIni(kTwoRows);
  Open();
  Key(Qt::Key_F3);
  ASSERT_TRUE(InEditState());
  EXPECT_EQ(Control<TCaixaComBotao>("FneCaminho")->text(), "LOCALHOST/3050:/srv/dados/DIRORAV.FDB");
  EXPECT_EQ(Control<QLineEdit>("EdtPersonalizarNome")->text(), "DIRORAV");
  EXPECT_FALSE(Control<QCheckBox>("ChkAutentica")->isChecked());
  EXPECT_TRUE(Control<QCheckBox>("ChkEnvia")->isChecked());
  EXPECT_EQ(Focus(), Control<QLineEdit>("EdtPersonalizarNome"));
  EXPECT_FALSE(Control<QPushButton>("BtnInclui")->isEnabled());
  FDialogs.Answers = {false, true};
  Key(Qt::Key_Escape);  // No: still editing
  EXPECT_TRUE(InEditState());
  Key(Qt::Key_Escape);
  EXPECT_EQ(FDialogs.Of("question"), (std::vector<std::string>{"Deseja cancelar?", "Deseja cancelar?"}));
  EXPECT_FALSE(InEditState());
  EXPECT_EQ(Focus(), Control<QPushButton>("BtnInclui"));
  EXPECT_EQ(IniText(), kTwoRows);  // nothing saved
}

TEST_F(ConfigFormTest, EscapeWhileBrowsingAsksBeforeEndingTheProgram) {
  Open();
  FDialogs.Answers = {false, true};
  Key(Qt::Key_Escape);
  EXPECT_TRUE(F->isVisible());
  Key(Qt::Key_Escape);
  EXPECT_EQ(FDialogs.Of("question"), (std::vector<std::string>{"Finalizar Sistema?", "Finalizar Sistema?"}));
  EXPECT_FALSE(F->isVisible());
  EXPECT_FALSE(fs::exists(Ini()));  // nothing is saved on closing
}

// A close the program did not decide (the window manager's close button, its Alt+F4) asks as
// Escape does; "Sair" closes at once, as it always did. Nothing is saved either way.
TEST_F(ConfigFormTest, ClosingTheWindowFromOutsideAsksFirstSairDoesNot) {
  Open();
  FDialogs.Answers = {false, true};
  F->close();
  QApplication::processEvents();
  EXPECT_TRUE(F->isVisible());
  F->close();
  QApplication::processEvents();
  EXPECT_EQ(FDialogs.Of("question"), (std::vector<std::string>{"Finalizar Sistema?", "Finalizar Sistema?"}));
  EXPECT_FALSE(F->isVisible());
  EXPECT_FALSE(fs::exists(Ini()));

  Open();
  FDialogs.Messages.clear();
  Click(Control<QPushButton>("BtnFecha"));
  EXPECT_TRUE(FDialogs.Messages.empty());
  EXPECT_FALSE(F->isVisible());
  EXPECT_FALSE(fs::exists(Ini()));
}

TEST_F(ConfigFormTest, AltF4IsNeutralised) {
  Open();
  Key(Qt::Key_F4, Qt::AltModifier);
  EXPECT_TRUE(F->isVisible());
  EXPECT_TRUE(FDialogs.Messages.empty());
}

TEST_F(ConfigFormTest, EnterAndTheArrowsMoveBetweenTheBoxes) {
  WriteIni(kTwoRows);
  Open();
  Control<TCaixaComBotao>("Edt_Bkp")->Edit()->setFocus();
  Key(Qt::Key_Return);
  EXPECT_EQ(Focus(), Control<TTimeEdit>("Edt_Hrs"));
  Key(Qt::Key_Down);
  EXPECT_EQ(Focus(), Control<QPushButton>("BtnTarefa1"));
  Control<TTimeEdit>("Edt_Hrs")->setFocus();
  Key(Qt::Key_Up);
  EXPECT_EQ(Focus(), Control<TCaixaComBotao>("Edt_Bkp")->Edit());
  // In the grid the arrows move between rows.
  Control<QTableView>("GrdPath")->setFocus();
  Lib().DtsBanco().VaiPara(0);
  Key(Qt::Key_Down);
  EXPECT_EQ(Focus(), Control<QTableView>("GrdPath"));
  EXPECT_EQ(Lib().DtsBanco().LinhaAtual(), 1);
}

TEST_F(ConfigFormTest, ThePathFieldDropsQuotesAndProposesTheName) {
  WriteIni(kTwoRows);
  Open();
  Key(Qt::Key_F3);
  auto* caminho = Control<TCaixaComBotao>("FneCaminho");
  auto* nome = Control<QLineEdit>("EdtPersonalizarNome");
  caminho->setText("");
  Type(caminho->Edit(), "\"LOCALHOST/3050:/dados/loja.nova.fdb\"");
  EXPECT_EQ(caminho->text(), "LOCALHOST/3050:/dados/loja.nova.fdb");
  // The open dialog's file name follows the field: the dialog starts at its file.
  FDialogs.Files = {std::nullopt};
  Click(caminho->Botao());
  EXPECT_EQ(FDialogs.FileStarts, std::vector<QString>{"/dados/loja.nova.fdb"});
  EXPECT_EQ(caminho->text(), "LOCALHOST/3050:/dados/loja.nova.fdb");  // a cancelled dialog changes nothing
  EXPECT_EQ(nome->text(), "LOJA.NOVA");
  // The name box takes upper case and at most 13 typed characters.
  nome->clear();
  Type(nome, "abcdefghijklmnopq");
  EXPECT_EQ(nome->text(), "ABCDEFGHIJKLM");
}

TEST_F(ConfigFormTest, TheSlotThreeButtonRegistersSlotThreeOnly) {
  WriteIni(kTwoRows);
  Open();
  Click(Control<QPushButton>("BtnTarefa3"));
  EXPECT_TRUE(fs::exists(FDir / "ReiniciaBackup.bat"));
  EXPECT_TRUE(fs::exists(FDir / "ZarvoBackup_3.xml"));
  EXPECT_FALSE(fs::exists(FDir / "ZarvoBackup_1.xml"));
  EXPECT_FALSE(fs::exists(FDir / "ZarvoBackup_2.xml"));
  ASSERT_EQ(FStarted.size(), 1u);
  EXPECT_EQ(FStarted[0].Args.at(2), "Zarvo Backup 3");
  EXPECT_NE(test::ReadBytes(FDir / "ZarvoBackup_3.xml").find("<StartBoundary>2026-12-09T13:59:00</StartBoundary>"),
            std::string::npos);
  EXPECT_EQ(IniText(), kTwoRows);  // nothing saved
}

// A slot cleared and confirmed loses its restart task (its definition file goes, and the task
// program is asked to delete it); a slot that had no time is left alone.
TEST_F(ConfigFormTest, ASlotClearedAndConfirmedLosesItsRestartTask) {
  WriteIni(kTwoRows);  // slots 1 and 3 have times, slot 2 none
  test::WriteBytes(FDir / "ZarvoBackup_3.xml", "old definition");
  Open();
  Control<TCaixaComBotao>("Edt_Bk3")->setText("");  // clears its time too
  ASSERT_EQ(Control<TTimeEdit>("Edt_Hr3")->Texto().toStdString(), "  :  :  ");
  Click(Control<QPushButton>("BtnConfirma"));
  EXPECT_TRUE(FDialogs.Messages.empty());
  std::vector<std::vector<std::string>> pedidos;
  for (const auto& s : FStarted) pedidos.push_back(s.Args);
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[0].at(0), "/create");
  EXPECT_EQ(pedidos[0].at(2), "Zarvo Backup 1");
  EXPECT_EQ(pedidos[1], (std::vector<std::string>{"/delete", "/tn", "Zarvo Backup 3", "/f"}));
  EXPECT_EQ(FStarted[1].Program, FStarted[0].Program);
  EXPECT_FALSE(fs::exists(FDir / "ZarvoBackup_3.xml"));
  EXPECT_EQ(LerSlots(Ini()).Backup3, "");
  EXPECT_FALSE(F->isVisible());
}

TEST_F(ConfigFormTest, ConfirmaRegistersEverySlotSavesAndEnds) {
  WriteIni(kTwoRows);
  Open();
  Control<TCaixaComBotao>("Edt_Bk2")->setText("/srv/copia2");
  Control<TTimeEdit>("Edt_Hr2")->SetTexto("08:00:00");
  Click(Control<QPushButton>("BtnConfirma"));
  EXPECT_TRUE(FDialogs.Messages.empty());
  ASSERT_EQ(FStarted.size(), 3u);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(FStarted[static_cast<size_t>(k)].Args.at(2), "Zarvo Backup " + std::to_string(k + 1));
  auto agenda = LerSlots(Ini());
  EXPECT_EQ(agenda.Backup2, "/srv/copia2");
  EXPECT_EQ(agenda.Horario.Hora2, "08:00:00");
  EXPECT_EQ(ReadBack().Count(), 2u);
  EXPECT_FALSE(F->isVisible());
}

TEST_F(ConfigFormTest, NovoCreatesAnEmptyDatabaseFileButNeverTouchesAnExistingOne) {
  Marker("acessodesenvolvimento.dsm");
  Open();
  fs::path pasta = FDir / "novo";
  fs::create_directories(pasta);
  FDialogs.MenuChoices = {"DiroRAV"};
  FDialogs.Folders = {QString::fromStdString(pasta.string())};
  Key(Qt::Key_F6);
  const std::string caminho = Control<TCaixaComBotao>("FneCaminho")->text().toStdString();
  // The database chosen from the menu names the new file.
  EXPECT_EQ(fs::path(caminho).filename(), "DiroRAV.FDB");
  EXPECT_EQ(FDialogs.Of("folder"), std::vector<std::string>{"Selecione diretório para novo banco de Dados"});
  ASSERT_TRUE(fs::exists(pasta / "DiroRAV.FDB"));
  EXPECT_EQ(fs::file_size(pasta / "DiroRAV.FDB"), 0u);
  EXPECT_EQ(caminho, "LOCALHOST/3050:" + (pasta / "DiroRAV.FDB").string());
  EXPECT_TRUE(InEditState());
  EXPECT_EQ(F->Modo(), TFrmInfBco::TModo::Novo);

  FDialogs.Answers = {true};
  Key(Qt::Key_Escape);
  test::WriteBytes(pasta / "VeviVuvi.FDB", "existing data");
  FDialogs.MenuChoices = {"VeviVuvi"};
  FDialogs.Folders = {QString::fromStdString(pasta.string())};
  Key(Qt::Key_F6);
  EXPECT_EQ(test::ReadBytes(pasta / "VeviVuvi.FDB"), "existing data");
  EXPECT_TRUE(InEditState());

  // Cancelling the menu or the folder dialog does nothing.
  FDialogs.Answers = {true};
  Key(Qt::Key_Escape);
  FDialogs.MenuChoices = {"DiroRAV"};
  Key(Qt::Key_F6);
  EXPECT_FALSE(InEditState());
}

TEST_F(ConfigFormTest, LogLinesReachTheRestoreLogBoxOnlyWhileItIsOpen) {
  Open();
  TFrmLib& lib = Lib();
  auto* box = new QPlainTextEdit;
  lib.SetMmoLista(box);
  std::thread([&] { lib.LogHook("Baixando: x.0001", cltInfo); }).join();
  lib.LogHook("falhou", cltError);
  QApplication::processEvents();
  QStringList lines = box->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].toStdString(), "[09/12/2026 15:30:00][INFO]: Baixando: x.0001");
  EXPECT_EQ(lines[1].toStdString(), "[09/12/2026 15:30:00][ERROR]: falhou");
  // Queued, then the window closes before the step runs: the line is dropped.
  lib.LogHook("tarde", cltInfo);
  delete box;
  QApplication::processEvents();
  lib.LogHook("sem janela", cltInfo);
  QApplication::processEvents();
}

TEST(SingleInstance, ASecondCopyAsksTheFirstToComeToTheFront) {
  QString key = QStringLiteral("zarvo-test-%1").arg(::getpid());
  TInstanciaUnica first(key);
  ASSERT_TRUE(first.Primeira());
  int raised = 0;
  QObject::connect(&first, &TInstanciaUnica::PedidoParaFrente, [&] { ++raised; });
  bool secondIsFirst = true;
  std::thread other([&] {
    TInstanciaUnica second(key);
    secondIsFirst = second.Primeira();
  });
  while (!raised) QTest::qWait(10);
  other.join();
  EXPECT_FALSE(secondIsFirst);
  EXPECT_EQ(raised, 1);
}

// The name lives where no other account can bind it first: never a folder others may write.
TEST(SingleInstance, TheNameLivesInAFolderOnlyThisUserMayWrite) {
  const QByteArray antes = qgetenv("XDG_RUNTIME_DIR");
  test::TTempDir propria("zarvo-runtime");
  ::chmod(propria.Path().c_str(), 0700);
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(propria.Path().string()));
  EXPECT_EQ(TInstanciaUnica::ChaveDoUsuario().toStdString(), (propria / "ZarvoBackupConfig").string());
  // Under pkexec the variable is gone; a world-writable one is no better.
  for (const char* valor : {"", "/tmp"}) {
    SCOPED_TRACE(valor);
    qputenv("XDG_RUNTIME_DIR", valor);
    const std::string chave = TInstanciaUnica::ChaveDoUsuario().toStdString();
    if (::geteuid() == 0) {
      EXPECT_EQ(chave, "/run/zarvo-backup/ZarvoBackupConfig");
      struct stat st {};
      ASSERT_EQ(::lstat("/run/zarvo-backup", &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    } else {
      EXPECT_EQ(chave.rfind("/tmp/", 0), std::string::npos) << chave;
    }
  }
  qputenv("XDG_RUNTIME_DIR", antes);
}

// The program runs as root: a qt.conf put beside it (pointing Qt's plugins elsewhere) is never
// read, so it neither loads another's plugins nor fails to start.
TEST(ProgramStart, AQtConfBesideTheProgramIsNeverRead) {
  const fs::path pasta = test::BinDir() / ("qtconf-" + std::to_string(::getpid()));
  fs::create_directories(pasta);
  struct TApaga {
    fs::path P;
    ~TApaga() { fs::remove_all(P); }
  } apaga{pasta};
  fs::create_hard_link(test::BinDir() / "ZarvoBackupConfig", pasta / "ZarvoBackupConfig");
  test::WriteBytes(pasta / "qt.conf", "[Paths]\nPrefix=/nonexistent\nPlugins=/nonexistent/plugins\n");
  test::TTempDir prog("zarvo-qtconf-prog"), runtime("zarvo-qtconf-run");
  ::chmod(runtime.Path().c_str(), 0700);
  test::WriteBytes(prog / "ZarvoSettings.ini", test::ReadBytes(test::SourceDir() / "packaging" / "ZarvoSettings.ini"));
  test::TChildProcess programa((pasta / "ZarvoBackupConfig").string(), {},
                               {"QT_QPA_PLATFORM=offscreen", "ZARVO_PROGRAM_DIR=" + prog.Path().string(),
                                "XDG_RUNTIME_DIR=" + runtime.Path().string(), "PATH=/usr/bin:/bin",
                                "ASAN_OPTIONS=detect_leaks=0"});
  // Still running after a few seconds: it found its platform plugin where the system keeps it.
  EXPECT_EQ(programa.Wait(std::chrono::seconds(4)), -1);
}

TEST(SingleInstance, AStaleSocketDoesNotStopTheFirstCopy) {
  QString key = QStringLiteral("zarvo-test-stale-%1").arg(::getpid());
  fs::path stale = fs::temp_directory_path() / key.toStdString();
  test::WriteBytes(stale, "");
  TInstanciaUnica first(key);
  EXPECT_TRUE(first.Primeira());
}

// The grid shows each database's last backup from the service's file of last runs: when the
// latest run of any slot began and how it went.
TEST_F(ConfigFormTest, TheGridShowsEachDatabasesLastBackup) {
  WriteIni(kTwoRows);  // slots 1 (02:00) and 3 (14:00)
  auto execucao = [](const std::string& banco, int slot, int hora, EResultadoFase compacta) {
    TUltimaExecucao e;
    e.Banco = banco;
    e.Slot = slot;
    e.Inicio = FromLocal(2026, 12, 9, hora, 0, 5);
    e.Fim = e.Inicio + std::chrono::minutes(5);
    e.Fases.fill(EResultadoFase::Ok);
    e.Fase(EFase::Compactacao) = compacta;
    if (compacta == EResultadoFase::Falhou) {
      e.Fase(EFase::Envio) = EResultadoFase::Pendente;
      e.Fase(EFase::Relatorio) = EResultadoFase::Pendente;
      e.Erro = " - Erro CompactaBackup - sem espaço";
    }
    return e;
  };
  GravaUltimasExecucoes(FDir.Path(),
                        {execucao("LOCALHOST/3050:/srv/dados/DIRORAV.FDB", 1, 2, EResultadoFase::Ok),
                         execucao("LOCALHOST/3051:/srv/dados/VEVIVUVI.FDB", 1, 2, EResultadoFase::Ok),
                         execucao("LOCALHOST/3051:/srv/dados/VEVIVUVI.FDB", 3, 14, EResultadoFase::Falhou)});
  Open();
  auto& modelo = Lib().TblBanco();
  auto texto = [&](int linha) {
    return modelo.data(modelo.index(linha, TTblBancoModel::UltimoBackup)).toString().toStdString();
  };
  EXPECT_EQ(modelo.headerData(TTblBancoModel::UltimoBackup, Qt::Horizontal).toString().toStdString(),
            "Último backup");
  EXPECT_FALSE(Control<QTableView>("GrdPath")->isColumnHidden(TTblBancoModel::UltimoBackup));
  EXPECT_EQ(texto(0), "09/12/2026 02:00 OK");
  EXPECT_EQ(texto(1), "09/12/2026 14:00 falhou: compactação");  // the later run counts

  // Without the file, nothing to show but that it never ran.
  fs::remove(FDir / kArquivoUltimasExecucoes);
  Open();
  EXPECT_EQ(Lib().TblBanco().data(Lib().TblBanco().index(0, TTblBancoModel::UltimoBackup)).toString().toStdString(),
            "nunca executou");
}

}  // namespace
}  // namespace zarvo
