// TFrmInfBco: the configuration program's main window. The operator keeps the list of
// databases to back up, sets the three scheduled copies (folder and time), registers the
// daily restart tasks and saves everything into "ZarvoBackup.ini", which the service reads.
// Main thread only; everything modal goes through the TDialogos seam.
#pragma once

#include <QMainWindow>
#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "common/Clock.h"
#include "config/uInfBcoControles.h"
#include "config/uInfBcoTarefa.h"
#include "config/uLib.h"
#include "config/uLibDialogos.h"
#include "config/uLibTeclas.h"
#include "platform/Settings.h"

class QCheckBox;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableView;

class QVBoxLayout;

namespace zarvo {

struct TOpcoesConfig {
  std::filesystem::path ProgramDir;
  std::shared_ptr<const TSettings> Settings;
  TDialogos* Dialogos = nullptr;  // not owned
  TNowFunc Now = SystemNow;
  TIniciaComando Inicia = IniciaSemEsperar;
  TCloudOptions Nuvem = TCloudOptions::ConfigProgram();
};

// The window's caption.
inline constexpr const char* kVersaoConfig = "19001";
std::string CaptionConfig();

class TFrmInfBco : public QMainWindow {
  Q_OBJECT
 public:
  // Throws when the configuration file exists but cannot be read: the program must not go on
  // with an empty table that a save would write over the shop's file.
  explicit TFrmInfBco(TOpcoesConfig opcoes, QWidget* parent = nullptr);
  ~TFrmInfBco() override;

  // Validation of the schedule: the first failure is shown and its box focused.
  bool Confirma();
  // Rebuilds the configuration file from the table and the six schedule boxes.
  bool GravaIni();
  // The restart task of one slot; file errors raise.
  void CriaTarefa(const std::string& slot, const QString& horario);

  void BtnIncluiClick();
  void BtnAlteraClick();
  void BtnExcluiClick();
  void BtnNovoClick();
  void BtnGravaClick();
  void BtnCancelaClick();
  void BtnConfirmaClick();
  // Closes the form with no question: "Sair", and after "Confirma" or a confirmed Escape.
  void Sai();
  void BtnTarefaClick(int slot);
  // The restore window and the backup browser, each for one use, modal.
  void MenRestaurarClick();
  void MenListaBackupsClick();

  // What F8-Grava saves: no entry being edited, a new entry (F2-Inclui, F6-Novo), the current one
  // (F3-Altera).
  enum class TModo { Nenhum = 0, Novo = 1, Alteracao = 2 };
  TModo Modo() const { return mModo; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void MontaTela();
  void MontaGrade(QWidget* central, QVBoxLayout* v);
  void MontaPainelBanco(QWidget* central, QVBoxLayout* v);
  void MontaBotoes(QWidget* central, QVBoxLayout* v);
  void MontaDestinos(QWidget* central, QVBoxLayout* v);
  void MontaRodape(QWidget* central, QVBoxLayout* v);
  void MontaMenus();
  void ConectaControles();
  // The grid's "Último backup" column from the service's file of last runs.
  void AtualizaUltimosBackups();
  std::optional<QString> AbreDlgIncluir();
  void CarregaPublica();
  void EstadoNavegacao();
  void EstadoEdicao();
  void AtualizaBotoesGrade();
  void FneCaminhoChange(const QString& texto);
  void PastaChange(int slot);
  void HabilitaHora(int slot, bool habilitada);
  void SaiuDe(QWidget* antigo);
  bool ExisteMarcador(const char* nome) const;
  bool BancoJaInformado(const std::string& caminho) const;
  void ClicaSeHabilitado(QPushButton* b);
  TCaixaComBotao* Pasta(int slot) const;
  TTimeEdit* Hora(int slot) const;
  static bool Preenchida(const TCaixaComBotao* d);
  static bool Definida(const TTimeEdit* t);

  // The controls, the menus' items and the shared container carry their field names as object
  // names, by which the tests find them.
  TFrmLib* FrmLib;
  std::string mDescNovoBanco;
  TModo mModo = TModo::Nenhum;
  std::string mBanco;
  std::filesystem::path pDirIni;
  std::string p_ArqFDB, p_ArqBkpNom;

  QTableView* GrdPath;
  QWidget* PnlBackup;
  TCaixaComBotao* FneCaminho;
  QLineEdit* EdtPersonalizarNome;
  QCheckBox* ChkAutentica;
  QCheckBox* ChkEnvia;
  QPushButton *BtnInclui, *BtnAltera, *BtnExclui, *BtnNovo, *BtnGrava, *BtnCancela;
  QTabWidget* PagPrincipal;
  TCaixaComBotao *Edt_Bkp, *Edt_Bk2, *Edt_Bk3;
  TTimeEdit *Edt_Hrs, *Edt_Hr2, *Edt_Hr3;
  QPushButton *BtnTarefa1, *BtnTarefa2, *BtnTarefa3;
  QPushButton *BtnConfirma, *BtnFecha;
  QAction *MenRestaurar, *MenListaBackups, *MenSair;
  QMenu* PMNBotao;
  QAction *MenDiroRAV, *MenVeviVuvi;
  // The open dialog's file name, which always follows the path field.
  QString DlgIncluirFileName;

  TOpcoesConfig FOpcoes;
  TDialogos& FDialogos;
  TCriaTarefa FCriaTarefa;
  TProcessaMsg* FProcessaMsg;
  TColorControl* FColorControl;
  bool FAtivadaUmaVez = false;
  bool FSaidaDecidida = false;  // the next close needs no question
  std::array<std::string, 3> FHorariosConfirmados;  // the slots' times as last loaded
  THorario FHorarioGravado;                         // the same, as the file has them
  bool FTrocandoCaminho = false;
  // A focus return is on its way: leaving the box it passes through is not checked.
  bool FDevolvendoFoco = false;
};

}  // namespace zarvo
