// TFrmLib::GetCloudFilesDownload: a backup's pieces fetched and joined again.
#include <QCoreApplication>
#include <QProgressBar>

#include "config/uLib.h"

namespace zarvo {

void TFrmLib::GetCloudFilesDownload(const std::string& nome, const std::string& diretorio,
                                    QProgressBar* ProgressBarGeral, const TCloudFilesRef& pCloudFiles,
                                    TDialogos& dialogos, QWidget* pai) {
  TEventosDownload eventos;
  // Partes sets the bar's range to the number of pieces and resets it to zero. ParteIniciada then
  // steps it once per piece, so after 4 of 4 pieces the bar reads full.
  eventos.Partes = [&](const std::vector<TCloudFile>& partes, const std::string&) {
    if (!ProgressBarGeral) return;
    ProgressBarGeral->setMaximum(static_cast<int>(partes.size()));
    ProgressBarGeral->setValue(0);
  };
  eventos.ParteIniciada = [&] {
    if (ProgressBarGeral) ProgressBarGeral->setValue(ProgressBarGeral->value() + 1);
  };
  // Lets the event loop run during the download, so the window repaints and keeps responding.
  eventos.Pulso = [] { QCoreApplication::processEvents(); };
  try {
    BaixaBackup(nome, diretorio, pCloudFiles, eventos);
  } catch (const EDownloadBackup& e) {
    dialogos.Erro(pai, QString::fromStdString(e.what()));
  } catch (const std::exception& e) {
    // A connection that fails raises from the HTTP client; what was fetched is gone already.
    dialogos.Erro(pai, QString::fromStdString("Erro no download do backup " + nome + ": " + e.what()));
  }
}

std::optional<std::filesystem::path> TFrmLib::BaixaBackup(const std::string& nome, const std::string& diretorio,
                                                          const TCloudFilesRef& pCloudFiles,
                                                          const TEventosDownload& eventos) {
  // Without a populator nothing is fetched and the caller gets nullopt, with no message shown
  // here.
  TCloudPopulator* store = Populator();
  if (!store) return std::nullopt;
  return zarvo::BaixaBackup(*store, nome, diretorio, pCloudFiles, eventos);
}

}  // namespace zarvo
