// The cloud backup set's own format, in one place: pieces "<base>.0001", "<base>.0002"… of
// 4 MiB (the last one shorter, possibly empty), the manifest "<base>.fmd" naming them one per
// line, and the record a staged set carries of what it must be. Plain C++, no store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/CloudFiles.h"

namespace zarvo {

inline constexpr uint64_t kTamanhoParte = 4194304;
inline constexpr uint64_t kMaxPartes = 65535;

// "<base>.NNNN": four digits, five beyond piece 9999.
std::string NomePeca(const std::string& base, uint64_t i);
std::string NomeManifesto(const std::string& base);
// The cut's rule: one piece more than the whole pieces the size holds.
uint64_t PartesDoTamanho(uint64_t tamanho);
// "<dir><base>.NNNN": a piece of that backup (not its manifest, not another backup).
bool EPeca(const std::string& nome, const std::string& dir, const std::string& base);
// The manifest's text for pieces 1…partes, each line ended by CR LF.
std::string TextoManifesto(const std::string& base, uint64_t partes);
// The number of pieces a manifest names when it names exactly base.0001…N in order.
std::optional<uint64_t> PecasDoManifesto(const std::string& texto, const std::string& base);
// A listing's entry that the browser and ZarvoRestore show as a backup: a file whose name
// holds "fmd".
bool EManifestoListado(const TCloudFile& f);

// What a staged set must be, written beside its manifest: enough to prove it complete from a
// listing alone, and to report it once it is published.
struct TRegistroPreparo {
  uint64_t Tamanho = 0;  // the archive's bytes
  uint64_t Partes = 0;   // its pieces
  std::string Md5;       // the archive's digest, upper-case hex
  int Filial = 0;
  int Sistema = 99;

  std::string Texto() const;
  // nullopt for anything but the text Texto writes, with a piece count that fits the size.
  static std::optional<TRegistroPreparo> Le(const std::string& texto);
};

}  // namespace zarvo
