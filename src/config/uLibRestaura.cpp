// TFrmLib::Restaura and Descompacta: a backup put back over a configured database through
// the server's restore service.
#include <QApplication>
#include <QCoreApplication>

#include "common/Text.h"
#include "common/Zip.h"
#include "config/uLib.h"
#include "firebird/FbServices.h"

namespace zarvo {

namespace fs = std::filesystem;

std::vector<fs::path> TFrmLib::Descompacta(const fs::path& arquivo) {
  const fs::path pasta = arquivo.parent_path();
  std::vector<TZipEntryInfo> entradas = ListZip(arquivo);
  // Names come from outside: only plain file names, checked before anything is written; and
  // none may replace a file of the folder (a database beside the archive, the archive itself)
  // other than the backup file the archive is named after.
  const std::string esperado = ChangeFileExt(arquivo.filename().string(), ".fbk");
  for (const auto& e : entradas) {
    if (!IsSafeCloudFileName(e.Name) || e.Name.find('/') != std::string::npos || e.Name.find('\\') != std::string::npos)
      throw std::runtime_error("O arquivo " + arquivo.string() + " contém uma entrada que não é um nome de arquivo: " +
                               UnsafeCloudNameText(e.Name) + ". Nada foi extraído.");
    std::error_code ec;
    if (!SameText(e.Name, esperado) && fs::exists(pasta / e.Name, ec))
      throw std::runtime_error("O arquivo " + arquivo.string() + " substituiria " + (pasta / e.Name).string() +
                               ". Nada foi extraído.");
  }
  std::vector<fs::path> escritos;
  for (const auto& e : entradas) {
    ExtractZipEntry(arquivo, e.Name, pasta / e.Name);
    escritos.push_back(pasta / e.Name);
  }
  return escritos;
}

fs::path TFrmLib::ArquivoDeRestauracao(const fs::path& escolhido) {
  fs::path fbk = escolhido;
  if (UpperCase(escolhido.extension().string()) == ".ZIP") {
    // A backup file of the same name from an earlier week may lie beside the archive: it must
    // never be restored in place of the one this archive failed to give.
    std::vector<fs::path> extraidos = Descompacta(escolhido);
    fbk = ChangeFileExt(escolhido.string(), ".fbk");
    // Only the file just extracted, in the case its entry was written with ("X.ZIP" may hold "x.fbk").
    fs::path achado;
    for (const auto& x : extraidos)
      if (SameText(x.filename().string(), fbk.filename().string())) achado = x;
    if (achado.empty()) throw std::runtime_error("Cópia de Segurança Inexistente!");
    fbk = achado;
  }
  std::error_code ec;
  if (!fs::exists(fbk, ec)) throw std::runtime_error("Cópia de Segurança Inexistente!");
  return fbk;
}

void TFrmLib::RestauraNoServidor(const std::string& servidor, const std::string& senha, const std::string& fbk,
                                 const std::string& banco, const std::function<void(const std::string&)>& linha) {
  TFbServices servico(servidor, "SYSDBA", senha, 30000);
  TFbRestoreOptions opcoes;  // Replace, UseAllSpace, the database's own page buffers, verbose
  servico.Restore(fbk, banco, opcoes, linha);
}

bool TFrmLib::Restaura(std::string& p_ArqBkpNom, std::string& p_ArqFDB, TDialogos& dialogos,
                       const TJanelaRestauracao& janela) {
  const TBancoRow* linha = LinhaAtual();
  if (!linha) return false;
  const std::string servidor = ServerName(linha->Bco_Des());
  auto mensagem = [&](const std::string& texto) { dialogos.Informa(janela.Pai, QString::fromStdString(texto)); };

  try {
    p_ArqBkpNom = ArquivoDeRestauracao(p_ArqBkpNom).string();
  } catch (const std::exception& e) {
    mensagem(e.what());
    return false;
  }
  p_ArqFDB = linha->Bco_Des();
  const std::string banco = PathDataBase(p_ArqFDB);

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
        RestauraNoServidor(servidor, FSettings.FirebirdDefaultPassword(), p_ArqBkpNom, banco,
                           [&](const std::string& l) {
                             if (janela.Linha) janela.Linha(l);
                             linhas = (linhas + 1) % 5000;
                             if (janela.Progresso) janela.Progresso(linhas);
                             QCoreApplication::processEvents();
                           });
      } catch (const EFbServiceStart&) {
        dialogos.Erro(janela.Pai, QString::fromUtf8("Sistema Em Execução. Favor Finalizá-lo!"));
        falhou = true;
      } catch (const EFirebird& e) {
        // The server reports a database in use only once it tries to replace it.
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
  mensagem("Restauração Realizada Com Sucesso!");
  return true;
}

}  // namespace zarvo
