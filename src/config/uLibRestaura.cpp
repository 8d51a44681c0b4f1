// TFrmLib::Restaura: a backup put back over a configured database through the server's
// restore service.
#include <QApplication>
#include <QCoreApplication>

#include "common/Text.h"
#include "backupset/ArquivoRestauracao.h"
#include "config/uLib.h"
#include "firebird/FbRestauracaoSegura.h"
#include "firebird/FbServices.h"
#include "platform/StopRequest.h"

namespace zarvo {

namespace fs = std::filesystem;

bool TFrmLib::Restaura(std::string& p_ArqBkpNom, std::string& p_ArqFDB, TDialogos& dialogos,
                       const TJanelaRestauracao& janela) {
  const TBancoRow* linha = LinhaAtual();
  if (!linha) return false;
  const std::string servidor = ServerName(linha->Bco_Des());
  auto mensagem = [&](const std::string& texto) { dialogos.Informa(janela.Pai, QString::fromStdString(texto)); };

  std::error_code ec;
  if (!fs::exists(p_ArqBkpNom, ec)) {
    mensagem("Cópia de Segurança Inexistente!");
    return false;
  }
  if (!dialogos.Pergunta(janela.Pai, QString::fromStdString(PerguntaRestauracao(p_ArqBkpNom, linha->Bco_Des()))))
    return false;
  try {
    p_ArqBkpNom = ArquivoDeRestauracao(p_ArqBkpNom).string();
  } catch (const std::exception& e) {
    mensagem(e.what());
    return false;
  }
  p_ArqFDB = linha->Bco_Des();
  const std::string banco = PathDataBase(p_ArqFDB);

  std::optional<fs::path> anterior;
  bool falhou = false;
  {
    TCursorEspera cursor;
    try {
      if (janela.Habilita) janela.Habilita(false);
      struct TReabilita {
        const TJanelaRestauracao& J;
        ~TReabilita() {
          if (J.Habilita) J.Habilita(true);
        }
      } reabilita{janela};
      int linhas = 0;
      if (janela.Progresso) janela.Progresso(0);
      try {
        TRestauracaoSegura restauracao(servidor, FSettings.FirebirdDefaultPassword(), banco);
        anterior = restauracao.Executa(p_ArqBkpNom, [&](const std::string& l) {
          if (janela.Linha) janela.Linha(l);
          linhas = (linhas + 1) % 5000;
          if (janela.Progresso) janela.Progresso(linhas);
          QCoreApplication::processEvents();
        });
      } catch (const EStopRequested&) {
        // The program is ending: the restore was abandoned and the database left as it was.
        return false;
      } catch (const EBancoEmUso&) {
        dialogos.Erro(janela.Pai, QString::fromUtf8("Sistema Em Execução. Favor Finalizá-lo!"));
        falhou = true;
      } catch (const EFirebird& e) {
        // The restore writes a new file, so a refused start no longer means a database in use
        // (that is checked first): the server's own reason is shown, as for any other failure.
        if (e.DatabaseInUse())
          dialogos.Erro(janela.Pai, QString::fromUtf8("Sistema Em Execução. Favor Finalizá-lo!"));
        else
          dialogos.Erro(janela.Pai, QString::fromStdString(e.what()));
        falhou = true;
      }
    } catch (const std::exception& e) {
      dialogos.Erro(janela.Pai, QString::fromStdString(e.what()));
      return false;
    }
  }
  if (falhou) return false;
  mensagem(MensagemSucesso(anterior));
  return true;
}

}  // namespace zarvo
