// TFrmRestore: the restore window. The operator picks the database to overwrite (the list
// shares its current row with the properties form's grid) and the backup file, a Firebird
// backup or a zip archive holding one, and starts the restore; the server's output lines
// appear in the log box as they come. Main thread only.
#pragma once

#include <QDialog>
#include <string>

#include "config/uLib.h"
#include "config/uLibDialogos.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace zarvo {

class TFrmRestore : public QDialog {
  Q_OBJECT
 public:
  // p_ArqBkpNom and p_ArqFDB are the properties form's fields that the restore fills.
  TFrmRestore(TFrmLib& FrmLib, TDialogos& dialogos, std::string& p_ArqBkpNom, std::string& p_ArqFDB,
              QWidget* parent = nullptr);
  ~TFrmRestore() override;

  void BtnRestoreClick();
  void BtnConfirmaClick();

 public slots:
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Each control carries its field name as its object name.
  QComboBox* DBCBanco;
  QLineEdit* Edt_Res;
  QPushButton* BtnRestore;
  QPlainTextEdit* MmoLista;
  QProgressBar* PBExecucao;
  QPushButton* BtnConfirma;

  TFrmLib& FFrmLib;
  TDialogos& FDialogos;
  std::string& p_ArqBkpNom;
  std::string& p_ArqFDB;
  bool FRestaurando = false;
};

}  // namespace zarvo
