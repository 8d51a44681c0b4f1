// Program-wide keyboard and focus conventions of the configuration program.
// TProcessaMsg: Down moves to the next control and Up to the previous one, except in
// multi-line text boxes, buttons, check boxes, grids and lists, which keep the arrows.
// TColorControl: the enabled edit boxes of the active window show which one has the focus.
#pragma once

#include <QObject>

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
