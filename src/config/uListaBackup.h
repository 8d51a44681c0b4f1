// TFrmListaBackup: the backup browser. On the left the local file system (drives = mount
// points, folders, files); on the right the cloud account (one container per contract) and,
// inside a container, its backups, one row per manifest. A backup is downloaded into the
// local folder shown and joined into its zip archive. Main thread only.
#pragma once

#include <QDialog>
#include <filesystem>
#include <map>
#include <string>

#include "cloud/CloudFiles.h"
#include "config/uLib.h"
#include "config/uLibDialogos.h"
#include "config/uListaBackupTabelas.h"

class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QTableView;
class QToolButton;

namespace zarvo {

class TFrmListaBackup : public QDialog {
  Q_OBJECT
 public:
  // Opened on a configured database: its folder on the left, its contract's container on the
  // right. pDirIni: the configuration file that keeps the window's "Diretorio" trace.
  TFrmListaBackup(TFrmLib& FrmLib, TDialogos& dialogos, std::filesystem::path pDirIni, const TBancoRow* linha,
                  QWidget* parent = nullptr);

  void ListaDiscos();
  void AbrePasta(std::string path);
  void AtualizaListaLocal();
  void ListaContratos();
  void ListaArquivos();
  void BaixaBackup();
  void VoltarLocal();
  void CriaPasta();
  void VoltarNuvem();

  const std::string& LocalPath() const { return FLocalPath; }
  TTabelaGrade& TabelaContainer() { return FContainer; }
  TTabelaGrade& TabelaBackup() { return FBackup; }
  bool MostraBackups() const { return FMostraBackups; }

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int r) override;
  void reject() override;

 private:
  void MontaTela();
  void MontaLadoLocal(QWidget* esquerda);
  void MontaLadoNuvem(QWidget* direita);
  void MontaMenus();
  void ConectaControles();
  void MostraTabela(TTabelaGrade& tabela);
  void AbreItemLocal();
  void CloudPathEnter();
  void CliqueDuplo();
  void TituloClicado(int coluna);
  void AdicionaBackups(const TCloudFilesRef& lista);
  TTabelaGrade& TabelaMostrada() { return FMostraBackups ? FBackup : FContainer; }

  // Each control and menu item carries its field name as its object name.
  QToolButton *BtnDiscos, *BtnVoltarLocal, *BtnContratos, *BtnVoltarNuvem;
  QLineEdit* LocalPathField;
  QListWidget* LocalFilesList;
  QLineEdit* CloudPathField;
  QTableView* DBGPesquisa;
  QProgressBar* ProgressBarGeral;
  QMenu *PopLocal, *PopContainer, *PopBackup;
  QAction *MenRefreshLocal, *MenCriaPasta, *MenRefreshContainer, *MenDownload, *MenRefreshBackup;

  TFrmLib& FFrmLib;
  TDialogos& FDialogos;
  std::filesystem::path FDirIni;
  std::string FLocalPath;
  std::map<std::string, TLocalFile> FLocalFiles;
  TCloudFilesRef FCloudFiles;
  // Each folder's listing, by its path ("" for the container's top level).
  std::map<std::string, TCloudFilesRef> FListagens;
  TTabelaGrade FContainer{CamposContainer()};
  TTabelaGrade FBackup{CamposBackup()};
  bool FMostraBackups = false;
  bool FBaixando = false;
  int FLinhaContainer = -1;
};

}  // namespace zarvo
