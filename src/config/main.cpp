// ZarvoBackupConfig: the operator's program (database list, schedule, restart tasks).
#include <QApplication>
#include <QLibraryInfo>
#include <cstdio>
#include <cstdlib>

#include "config/QtTranslations.h"
#include "config/uInfBco.h"
#include "config/uLibInstancia.h"
#include "firebird/FbConnection.h"
#include "platform/ProgramDir.h"
#include "platform/SignalQuit.h"

int main(int argc, char* argv[]) {
  using namespace zarvo;
  // Before any thread and any attachment: a stop ends the program, abandoning a restore in
  // progress at its next step; the client library's own handlers never take the signals.
  TSignalQuit quit;
  RefuseClientSignalShutdown();
  // Plugins only from the system's plugin folder: none from the program's folder or from a
  // folder named in the environment (the program runs as root).
  ::unsetenv("QT_PLUGIN_PATH");
  ::unsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
  QCoreApplication::setLibraryPaths({QLibraryInfo::path(QLibraryInfo::PluginsPath)});
  // No command-line options reach Qt: -platformpluginpath and friends would load plugins as root.
  int argumentos = argc > 0 ? 1 : 0;
  QApplication app(argumentos, argv);
  // The signal watcher stops before the application object goes, on every way out.
  struct TParaAntes {
    TSignalQuit& Q;
    ~TParaAntes() { Q.Para(); }
  } paraAntes{quit};
  quit.AplicacaoCriada();
  if (!InstallPortugueseQtTranslations(app))
    std::fprintf(stderr, "ZarvoBackupConfig: Qt's Brazilian Portuguese translations are not installed "
                         "(package qt6-translations-l10n); its dialogs speak English\n");
  // The form was laid out for a small 8-point face.
  QFont fonte = QApplication::font();
  fonte.setPointSize(8);
  QApplication::setFont(fonte);
  TDialogosQt dialogos;

  TInstanciaUnica instancia(TInstanciaUnica::ChaveDoUsuario());
  if (!instancia.Primeira()) {
    dialogos.Informa(nullptr, QString::fromUtf8("ZarvoBackup já está sendo executado!"));
    return 0;
  }

  TOpcoesConfig opcoes;
  opcoes.ProgramDir = ProgramDir();
  opcoes.Settings = std::make_shared<TSettings>(opcoes.ProgramDir / TSettings::kFileName);
  opcoes.Dialogos = &dialogos;
  std::unique_ptr<TFrmInfBco> form;
  try {
    form = std::make_unique<TFrmInfBco>(std::move(opcoes));
  } catch (const std::exception& e) {
    dialogos.Erro(nullptr, QString::fromStdString(e.what()));
    return 1;
  }
  TFrmInfBco& FrmInfBco = *form;
  QObject::connect(&instancia, &TInstanciaUnica::PedidoParaFrente, &FrmInfBco, [&FrmInfBco] {
    FrmInfBco.showNormal();
    FrmInfBco.raise();
    FrmInfBco.activateWindow();
  });
  FrmInfBco.show();
  return app.exec();
}
