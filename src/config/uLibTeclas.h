// Program-wide keyboard and focus conventions of the configuration program.
// TProcessaMsg: Down moves to the next control and Up to the previous one, except in
// multi-line text boxes, buttons, check boxes, grids and lists, which keep the arrows.
// TColorControl: the enabled edit boxes of the active window show which one has the focus.
#pragma once

#include <QObject>

class QEvent;
class QKeyEvent;
class QWidget;

namespace zarvo {

class TProcessaMsg : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Moves the focus from w as Tab (forward) or Shift+Tab would.
void MoveFoco(QWidget* w, bool adiante);

// For a form's application-wide key filter: the key press that reaches the focused control of
// janela, or none (another event, another window, or a modal window or pop-up above it).
QKeyEvent* TeclaDaJanela(QWidget* janela, QObject* watched, QEvent* event);
// The keys the properties form and the restore window share: Alt+F4 is neutralised and Enter
// moves to the next control (unless enterNoControle). True when the key was handled.
bool TeclaComum(QKeyEvent* tecla, QWidget* foco, bool enterNoControle = false);

class TColorControl : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Follows focus changes from now on / no longer.
  void Instala();
  void Remove();
  // Colours the edit boxes of the active window once.
  static void ColorControl();

 private:
  QMetaObject::Connection FConexao;
};

// The colour of a disabled time box ("button face").
void CorDesabilitada(QWidget* edit);

}  // namespace zarvo
