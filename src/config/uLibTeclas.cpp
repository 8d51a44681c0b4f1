/*
 * Implements the program's keyboard and focus conventions as event filters and small helpers.
 * Focus is moved by sending a synthetic Tab or Shift+Tab key to the focused control, so Qt's own
 * tab order picks the next control. TProcessaMsg turns Up and Down into those moves. TeclaDaJanela
 * and TeclaComum let a form filter its own keys. TColorControl recolours every enabled text box of
 * the active window on each focus change.
 */
#include "config/uLibTeclas.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace zarvo {

void MoveFoco(QWidget* w, bool adiante) {
  // Shift+Tab is sent as Key_Backtab with the Shift modifier, which is the form Qt itself
  // produces.
  QKeyEvent tab(QEvent::KeyPress, adiante ? Qt::Key_Tab : Qt::Key_Backtab,
                adiante ? Qt::NoModifier : Qt::ShiftModifier);
  QCoreApplication::sendEvent(w, &tab);
}

QKeyEvent* TeclaDaJanela(QWidget* janela, QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return nullptr;
  QWidget* foco = QApplication::focusWidget();
  QWidget* modal = QApplication::activeModalWidget();
  // An application-wide filter sees a key at every object it passes through. Requiring watched to
  // be the focus widget handles each key only once.
  if (watched != foco || !foco || foco->window() != janela || (modal && modal != janela) ||
      QApplication::activePopupWidget())
    return nullptr;
  return static_cast<QKeyEvent*>(event);
}

bool TeclaComum(QKeyEvent* tecla, QWidget* foco, bool enterNoControle) {
  // Reported as handled with no action taken, so the form's filter consumes it.
  if (tecla->key() == Qt::Key_F4 && (tecla->modifiers() & Qt::AltModifier)) return true;  // neutralised
  // Return and the keypad's Enter both move forward unless the control keeps Enter for itself.
  if ((tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) && !enterNoControle) {
    MoveFoco(foco, true);
    return true;
  }
  return false;
}

bool TProcessaMsg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* foco = QApplication::focusWidget();
  // Once per key: when it reaches the focused control, and never inside pop-up menus.
  if (watched != foco || !foco || QApplication::activePopupWidget()) return false;
  // The standard dialogs keep their own keys (a file name box completes with the arrows).
  if (qobject_cast<QFileDialog*>(foco->window()) || qobject_cast<QMessageBox*>(foco->window())) return false;
  auto* k = static_cast<QKeyEvent*>(event);
  // Only Up and Down are redirected; every other key goes on to the control.
  if (k->key() != Qt::Key_Down && k->key() != Qt::Key_Up) return false;
  if (qobject_cast<QPlainTextEdit*>(foco) || qobject_cast<QTextEdit*>(foco) || qobject_cast<QAbstractButton*>(foco) ||
      qobject_cast<QAbstractItemView*>(foco) || qobject_cast<QComboBox*>(foco))
    return false;
  // Down goes forward and Up goes back. Returning true consumes the arrow.
  MoveFoco(foco, k->key() == Qt::Key_Down);
  return true;
}

namespace {
// Only these three kinds of control get the focus colouring.
bool EhCaixaDeTexto(QWidget* w) {
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w);
}
}  // namespace

void TColorControl::Instala() {
  // A second Instala while connected does nothing, so no duplicate connection is made.
  if (FConexao) return;
  FConexao = connect(qApp, &QApplication::focusChanged, this, [] { ColorControl(); });
  // Colours once now, so the current focus shows before any focus change happens.
  ColorControl();
}

void TColorControl::Remove() {
  // Clearing the handle lets a later Instala connect again.
  disconnect(FConexao);
  FConexao = {};
}

void TColorControl::ColorControl() {
  QWidget* janela = QApplication::activeWindow();
  if (!janela) return;
  QWidget* foco = QApplication::focusWidget();
  const QPalette padrao = QApplication::palette();
  for (QWidget* w : janela->findChildren<QWidget*>()) {
    // Disabled boxes are skipped, so a colour set by CorDesabilitada is kept.
    if (!EhCaixaDeTexto(w) || !w->isEnabled()) continue;
    QPalette p = w->palette();
    // The focused box takes the palette's ToolTipBase colour. Every other box is set back to the
    // default Base, which undoes an earlier highlight.
    p.setColor(QPalette::Base, w == foco ? padrao.color(QPalette::ToolTipBase) : padrao.color(QPalette::Base));
    w->setPalette(p);
  }
}

void CorDesabilitada(QWidget* edit) {
  QPalette p = edit->palette();
  // Uses the application palette's Button colour as the box's base.
  p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button));
  edit->setPalette(p);
}

}  // namespace zarvo
