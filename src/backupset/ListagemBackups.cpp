/*
 * Turns a manifest's listing entry into a display row by fixed character positions, and walks a
 * container's top level and each folder one level below it, handing every listing to a callback.
 */
#include "backupset/ListagemBackups.h"

#include "common/Text.h"

namespace zarvo {

namespace {
std::string Trecho(const std::string& s, size_t inicio1, size_t n) {
  // inicio1 is 1-based; a start past the end (or 0, which wraps) gives an empty string instead of
  // substr throwing.
  if (inicio1 - 1 >= s.size()) return {};
  return s.substr(inicio1 - 1, n);
}
}  // namespace

TLinhaBackup LinhaDoManifesto(const TCloudFile& f) {
  static const std::pair<const char*, const char*> dias[] = {
      {"seg", "Segunda-Feira"}, {"ter", "Terça-Feira"}, {"qua", "Quarta-Feira"}, {"qui", "Quinta-Feira"},
      {"sex", "Sexta-Feira"},   {"sab", "Sabado"},      {"dom", "Domingo"}};
  const std::string& n = f.Name;
  TLinhaBackup l;
  l.Container = f.Container;
  l.Path = f.Path;
  l.DateTime = f.DateTime;
  l.FileType = std::to_string(static_cast<int>(f.FileType));
  // Drops the last four characters, the ".fmd".
  l.Name = n.size() > 4 ? n.substr(0, n.size() - 4) : std::string();
  l.Copia = Trecho(n, 1, 1);
  l.Filial = Trecho(n, 3, 2);
  std::string dia = Trecho(n, 6, 3);
  for (const auto& [chave, nome] : dias)
    if (dia == chave) l.Dia = nome;
  // E.g. "1-02-seg-ERP.fmd" (16 characters): Copia "1", Filial "02", Dia "Segunda-Feira", Sistema
  // substr(9, 3) = "ERP".
  l.Sistema = n.size() > 13 ? CutToWidth(n.substr(9, n.size() - 13), 25) : std::string();
  return l;
}

void PercorreListagens(TSessaoNuvem& sessao, const std::string& container, const std::string& path,
                       const std::function<void(const std::string& pasta, const TCloudFilesRef& listagem)>& cada) {
  // Copies: the session's listing is refilled by each folder's listing below.
  auto topo = std::make_shared<TCloudFileDictionary>(*sessao.Arquivos(container, path));
  cada("", topo);
  for (const auto& [chave, f] : *topo) {
    if (f.FileType != cftFolder) continue;
    // Folders inside these folders are not listed.
    auto pasta = std::make_shared<TCloudFileDictionary>(*sessao.Arquivos(container, f.Path + f.Name));
    cada(f.Path + f.Name + "/", pasta);
  }
}

}  // namespace zarvo
