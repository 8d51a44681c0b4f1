#include "backupset/ArquivoRestauracao.h"

#include <sys/stat.h>

#include "cloud/CloudPopulator.h"
#include "common/Text.h"
#include "common/Zip.h"
#include "firebird/FbRestauracaoSegura.h"
#include "identificacao/Identificacao.h"

namespace zarvo {

namespace fs = std::filesystem;

std::vector<fs::path> Descompacta(const fs::path& arquivo) {
  const fs::path pasta = arquivo.parent_path();
  std::vector<TZipEntryInfo> entradas = ListZip(arquivo);
  // Names come from outside: only plain file names, checked before anything is written. Only
  // the backup file the archive is named after is written; any other entry (a database of
  // the folder's name, the archive itself) is left in the archive.
  const std::string esperado = ChangeFileExt(arquivo.filename().string(), ".fbk");
  for (const auto& e : entradas) {
    if (!IsSafeCloudFileName(e.Name) || e.Name.find('/') != std::string::npos || e.Name.find('\\') != std::string::npos)
      throw std::runtime_error("O arquivo " + arquivo.string() + " contém uma entrada que não é um nome de arquivo: " +
                               UnsafeCloudNameText(e.Name) + ". Nada foi extraído.");
  }
  std::vector<fs::path> escritos;
  for (const auto& e : entradas) {
    if (!SameText(e.Name, esperado)) continue;
    ExtractZipEntry(arquivo, e.Name, pasta / e.Name);
    escritos.push_back(pasta / e.Name);
    break;
  }
  return escritos;
}

fs::path ArquivoDeRestauracao(const fs::path& escolhido) {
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

namespace {

// When the backup was made: its archive entry's time, or the backup file's own.
std::string DataDoBackup(const fs::path& escolhido) {
  if (UpperCase(escolhido.extension().string()) == ".ZIP") {
    try {
      const std::string esperado = ChangeFileExt(escolhido.filename().string(), ".fbk");
      for (const auto& e : ListZip(escolhido))
        if (SameText(e.Name, esperado))
          return FormatDateTime(
              FromLocal(e.Time.Year, e.Time.Month, e.Time.Day, e.Time.Hour, e.Time.Minute, e.Time.Second));
    } catch (const std::exception&) {
      // The extraction says what is wrong with the archive.
    }
  }
  struct stat st {};
  if (::stat(escolhido.c_str(), &st) != 0) return "data desconhecida";
  return FormatDateTime(
      std::chrono::time_point_cast<TTimePoint::duration>(std::chrono::system_clock::from_time_t(st.st_mtime)));
}

}  // namespace

std::string PerguntaRestauracao(const fs::path& escolhido, const std::string& banco) {
  return PerguntaRestauracao(escolhido.string(), DataDoBackup(escolhido), banco);
}

std::string PerguntaRestauracao(const std::string& copia, const std::string& data, const std::string& banco) {
  const auto arquivos = TArquivosRestauracao::De(PathDataBase(banco));
  std::string texto = "Substituir o banco de dados\n" + banco + "\npela cópia de segurança\n" + copia + " de " + data +
                      "?\n\nO banco atual será guardado como " + arquivos.Anterior.string() + ".";
  // One generation is kept: the copy an earlier restore kept goes.
  std::error_code ec;
  if (fs::exists(arquivos.Anterior, ec))
    texto += "\nA cópia guardada antes, de " + DataDoBackup(arquivos.Anterior) + ", será apagada.";
  return texto;
}

std::string MensagemSucesso(const std::optional<fs::path>& anterior) {
  std::string m = "Restauração Realizada Com Sucesso!";
  if (anterior) m += "\n\nO banco anterior foi guardado em " + anterior->string() + ".";
  return m;
}

}  // namespace zarvo
