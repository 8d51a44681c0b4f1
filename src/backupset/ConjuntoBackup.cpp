/*
 * Builds and checks the backup set's names and texts: piece names padded to four digits, the
 * manifest listing them in order, and the staged set's record read back strictly. PecasDoManifesto
 * and TRegistroPreparo::Le accept only what TextoManifesto and Texto write, with a piece count
 * PartesDoTamanho allows.
 */
#include "backupset/ConjuntoBackup.h"

#include <algorithm>
#include <map>

#include "common/Text.h"
#include "platform/AsciiText.h"

namespace zarvo {

std::string NomePeca(const std::string& base, uint64_t i) {
  std::string n = std::to_string(i);
  // Zero-padded to four digits: i 7 gives "base.0007", while 12345 needs no padding and gives
  // "base.12345".
  return base + "." + std::string(n.size() < 4 ? 4 - n.size() : 0, '0') + n;
}

std::string NomeManifesto(const std::string& base) { return base + ".fmd"; }

// A size that is an exact multiple gets an empty last piece: 4194304 bytes give 2 pieces, 0 bytes
// give 1.
uint64_t PartesDoTamanho(uint64_t tamanho) { return tamanho / kTamanhoParte + 1; }

bool EPeca(const std::string& nome, const std::string& dir, const std::string& base) {
  const std::string head = dir + base + ".";
  // Only four or five characters may follow the prefix, matching NomePeca's widths.
  if (nome.size() < head.size() + 4 || nome.size() > head.size() + 5 || nome.compare(0, head.size(), head) != 0)
    return false;
  return IsAsciiDigits(std::string_view(nome).substr(head.size()));
}

std::string TextoManifesto(const std::string& base, uint64_t partes) {
  std::vector<std::string> linhas;
  for (uint64_t i = 1; i <= partes; ++i) linhas.push_back(NomePeca(base, i));
  return JoinCrLf(linhas);
}

std::optional<uint64_t> PecasDoManifesto(const std::string& texto, const std::string& base) {
  auto linhas = SplitLines(texto);
  // Empty text, or more lines than kMaxPartes, is refused before any line is compared.
  if (linhas.empty() || linhas.size() > kMaxPartes) return std::nullopt;
  for (size_t i = 0; i < linhas.size(); ++i)
    if (linhas[i] != NomePeca(base, i + 1)) return std::nullopt;
  return linhas.size();
}

// "fmd" may appear anywhere in the name, not only as its extension.
bool EManifestoListado(const TCloudFile& f) { return f.FileType == cftFile && f.Name.find("fmd") != std::string::npos; }

std::string TRegistroPreparo::Texto() const {
  return JoinCrLf({"tamanho=" + std::to_string(Tamanho), "partes=" + std::to_string(Partes), "md5=" + Md5,
                   "filial=" + std::to_string(Filial), "sistema=" + std::to_string(Sistema)});
}

std::optional<TRegistroPreparo> TRegistroPreparo::Le(const std::string& texto) {
  std::map<std::string, std::string> campos;
  for (const auto& l : SplitLines(texto)) {
    size_t eq = l.find('=');
    // A line without '=' or a key seen twice refuses the whole text.
    if (eq == std::string::npos || !campos.emplace(l.substr(0, eq), l.substr(eq + 1)).second) return std::nullopt;
  }
  if (campos.size() != 5) return std::nullopt;
  TRegistroPreparo r;
  auto tamanho = ParseUInt64(campos["tamanho"]);
  auto partes = ParseUInt64(campos["partes"]);
  auto filial = ParseInt(campos["filial"]);
  auto sistema = ParseInt(campos["sistema"]);
  r.Md5 = campos["md5"];
  // Upper-case only, as Texto writes it; a lower-case digest is refused.
  const bool md5 = r.Md5.size() == 32 && std::all_of(r.Md5.begin(), r.Md5.end(), [](char c) {
                     return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
                   });
  if (!tamanho || !partes || !filial || !sistema || !md5) return std::nullopt;
  r.Tamanho = *tamanho;
  r.Partes = *partes;
  r.Filial = *filial;
  r.Sistema = *sistema;
  // E.g. Tamanho 10485760 gives 10485760 / 4194304 + 1 = 3, so Partes must be 3.
  if (r.Partes != PartesDoTamanho(r.Tamanho) || r.Partes > kMaxPartes) return std::nullopt;
  return r;
}

}  // namespace zarvo
