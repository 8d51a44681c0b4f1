// The program's question boxes and file dialogs speak Portuguese: Qt's own texts come from the
// system's Brazilian Portuguese translation. The real dialogs of the program's seam are opened
// and read while they wait for the operator.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <functional>

#include "config/QtTranslations.h"
#include "config/uLibDialogos.h"

namespace zarvo {
namespace {

// Installs the translation for one test and takes it away after.
class DialogLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    FTranslator = InstallPortugueseQtTranslations(*qApp);
    ASSERT_NE(FTranslator, nullptr) << "qt6-translations-l10n is not installed";
  }
  void TearDown() override {
    QCoreApplication::removeTranslator(FTranslator);
    delete FTranslator;
  }
  // Runs look on the modal dialog once it shows, then closes it as the operator would.
  static void WhenShown(const std::function<void(QWidget*)>& look) {
    QTimer::singleShot(50, [look] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return WhenShown(look);
      look(modal);
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    });
  }
  static std::vector<std::string> ButtonTexts(QWidget* w) {
    std::vector<std::string> r;
    for (auto* b : w->findChildren<QAbstractButton*>())
      if (b->isVisible() && !b->text().isEmpty()) r.push_back(b->text().toStdString());
    std::sort(r.begin(), r.end());
    return r;
  }
  QTranslator* FTranslator = nullptr;
};

TEST_F(DialogLanguage, TheQuestionBoxSaysSimAndNao) {
  std::vector<std::string> buttons;
  WhenShown([&](QWidget* w) { buttons = ButtonTexts(w); });
  TDialogosQt dialogos;
  EXPECT_FALSE(dialogos.Pergunta(nullptr, QString::fromUtf8("Finalizar Sistema?")));
  EXPECT_EQ(buttons, (std::vector<std::string>{"&Não", "&Sim"}));
}

TEST_F(DialogLanguage, TheFileDialogSpeaksPortuguese) {
  std::map<std::string, std::string> labels;
  std::vector<std::string> buttons;
  WhenShown([&](QWidget* w) {
    for (auto* l : w->findChildren<QLabel*>()) labels[l->objectName().toStdString()] = l->text().toStdString();
    for (auto* b : w->findChildren<QPushButton*>()) buttons.push_back(b->text().toStdString());
  });
  TDialogosQt dialogos;
  EXPECT_FALSE(dialogos.AbreArquivo(nullptr, "Backup", "/tmp", "Backup (*.zip)"));
  EXPECT_EQ(labels["lookInLabel"], "Procurar em:");
  EXPECT_EQ(labels["fileNameLabel"], "&Nome do arquivo:");
  EXPECT_EQ(labels["fileTypeLabel"], "Arquivos do tipo:");
  EXPECT_NE(std::find(buttons.begin(), buttons.end(), "&Abrir"), buttons.end());
  EXPECT_NE(std::find(buttons.begin(), buttons.end(), "Cancelar"), buttons.end());
}

TEST_F(DialogLanguage, TheFolderDialogSpeaksPortuguese) {
  std::vector<std::string> buttons;
  WhenShown([&](QWidget* w) {
    for (auto* b : w->findChildren<QPushButton*>()) buttons.push_back(b->text().toStdString());
  });
  TDialogosQt dialogos;
  EXPECT_FALSE(dialogos.EscolhePasta(nullptr, "Pasta", "/tmp"));
  EXPECT_NE(std::find(buttons.begin(), buttons.end(), "Cancelar"), buttons.end());
  EXPECT_EQ(std::find(buttons.begin(), buttons.end(), "Cancel"), buttons.end());
}

}  // namespace
}  // namespace zarvo
