/*
 * Implements the dialog seam with Qt's static modal dialogs, each titled kTituloAplicacao and
 * blocking until the operator answers. A cancel becomes std::nullopt: QFileDialog reports it as an
 * empty name, and QInputDialog reports it through its ok flag. An accepted empty text therefore
 * still comes back as an empty string.
 */
#include "config/uLibDialogos.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

namespace zarvo {

void TDialogosQt::Informa(QWidget* pai, const QString& texto) {
  QMessageBox::information(pai, kTituloAplicacao, texto, QMessageBox::Ok);
}

void TDialogosQt::Erro(QWidget* pai, const QString& texto) {
  QMessageBox::critical(pai, kTituloAplicacao, texto, QMessageBox::Ok);
}

bool TDialogosQt::Pergunta(QWidget* pai, const QString& texto) {
  // No is the default button, so Enter alone answers No. Any result other than Yes, including
  // closing the box, reads as false.
  return QMessageBox::question(pai, kTituloAplicacao, texto, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

std::optional<QString> TDialogosQt::AbreArquivo(QWidget* pai, const QString& titulo, const QString& inicio,
                                                const QString& filtro) {
  QString f = QFileDialog::getOpenFileName(pai, titulo, inicio, filtro);
  if (f.isEmpty()) return std::nullopt;
  return f;
}

std::optional<QString> TDialogosQt::EscolhePasta(QWidget* pai, const QString& titulo, const QString& inicio) {
  QString d = QFileDialog::getExistingDirectory(pai, titulo, inicio);
  if (d.isEmpty()) return std::nullopt;
  return d;
}

// QMenu::exec returns null when the menu is dismissed without a choice.
QAction* TDialogosQt::EscolheMenu(QMenu* menu, const QPoint& posicao) { return menu->exec(posicao); }

std::optional<QString> TDialogosQt::PedeTexto(QWidget* pai, const QString& titulo, const QString& rotulo,
                                              const QString& inicial) {
  bool ok = false;
  QString t = QInputDialog::getText(pai, titulo, rotulo, QLineEdit::Normal, inicial, &ok);
  if (!ok) return std::nullopt;
  return t;
}

}  // namespace zarvo
