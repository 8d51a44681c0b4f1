#include "firebird/CabecalhoFbk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace zarvo {

namespace {

// Record kinds and attributes of the backup format that the header holds.
constexpr uint8_t kRegistroBackup = 0;     // the backup program's record, first in the file
constexpr uint8_t kRegistroBanco = 1;      // the database's record, after the physical one
constexpr uint8_t kRegistroFisico = 14;    // the database's physical parameters
constexpr uint8_t kFimAtributos = 0;
constexpr uint8_t kAtrFormato = 2;         // in the backup program's record
constexpr uint8_t kAtrTamanhoPagina = 5;   // in the physical record
constexpr uint8_t kAtrPaginasCache = 13;   // in the physical record, only when set
constexpr uint8_t kAtrSomenteLeitura = 15; // in the physical record, only when set

// The server's own cache when the database sets none.
constexpr uint32_t kCachePadrao = 2048;

class TLeitor {
 public:
  explicit TLeitor(std::string_view b) : FBytes(b) {}
  bool Byte(uint8_t& v) {
    if (FPos >= FBytes.size()) return false;
    v = static_cast<uint8_t>(FBytes[FPos++]);
    return true;
  }
  // One record's attributes up to its end mark; each one to f(attribute, value).
  template <typename F>
  bool Atributos(F&& f) {
    for (;;) {
      uint8_t atributo, tamanho;
      if (!Byte(atributo)) return false;
      if (atributo == kFimAtributos) return true;
      if (!Byte(tamanho) || FBytes.size() - FPos < tamanho) return false;
      if (!f(atributo, FBytes.substr(FPos, tamanho))) return false;
      FPos += tamanho;
    }
  }

 private:
  std::string_view FBytes;
  size_t FPos = 0;
};

bool Inteiro(std::string_view v, uint32_t& n) {
  if (v.size() != 4) return false;
  n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(v[static_cast<size_t>(i)]);
  return true;
}

}  // namespace

std::optional<TCabecalhoFbk> LeCabecalhoFbk(std::string_view inicio) {
  TLeitor l(inicio);
  uint8_t registro;
  if (!l.Byte(registro) || registro != kRegistroBackup) return std::nullopt;
  uint32_t formato = 0;
  if (!l.Atributos([&](uint8_t a, std::string_view v) { return a != kAtrFormato || Inteiro(v, formato); }))
    return std::nullopt;
  // The physical record came with format 6; every server in use writes 10 or later.
  if (formato < 6 || !l.Byte(registro) || registro != kRegistroFisico) return std::nullopt;
  TCabecalhoFbk c;
  if (!l.Atributos([&](uint8_t a, std::string_view v) {
        if (a == kAtrTamanhoPagina) return Inteiro(v, c.TamanhoPagina);
        if (a == kAtrPaginasCache) return Inteiro(v, c.PaginasCache);
        if (a == kAtrSomenteLeitura) {
          uint32_t n = 0;
          if (!Inteiro(v, n)) return false;
          c.SomenteLeitura = n != 0;
        }
        return true;
      }))
    return std::nullopt;
  // Only a layout read right to the next record is trusted.
  if (!l.Byte(registro) || registro != kRegistroBanco) return std::nullopt;
  const uint32_t p = c.TamanhoPagina;
  if (p < 1024 || p > 65536 || (p & (p - 1)) != 0 || c.PaginasCache > 0x7FFFFFFF) return std::nullopt;
  return c;
}

std::optional<TCabecalhoFbk> LeCabecalhoFbkDe(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string inicio(kInicioFbk, '\0');
  const ssize_t n = ::pread(fd, inicio.data(), inicio.size(), 0);
  if (n <= 0) return std::nullopt;
  inicio.resize(static_cast<size_t>(n));
  return LeCabecalhoFbk(inicio);
}

uint32_t PaginasParaRestaurar(const TCabecalhoFbk& cabecalho, uint64_t cacheBytes) {
  if (cabecalho.TamanhoPagina == 0 || cabecalho.SomenteLeitura) return 0;
  // The server restores small pages of old backups as 4 KiB ones.
  const uint64_t paginas = cacheBytes / std::clamp<uint32_t>(cabecalho.TamanhoPagina, 4096, 16384);
  if (paginas <= std::max(cabecalho.PaginasCache, kCachePadrao)) return 0;
  return static_cast<uint32_t>(paginas);
}

uint64_t CacheDeRestauracao() {
  constexpr uint64_t kMaximo = 128ull * 1024 * 1024;
  std::ifstream meminfo("/proc/meminfo");
  std::string linha;
  unsigned long long kb = 0;
  while (std::getline(meminfo, linha))
    if (std::sscanf(linha.c_str(), "MemAvailable: %llu kB", &kb) == 1) return std::min<uint64_t>(kMaximo, kb * 1024 / 8);
  return kMaximo;
}

}  // namespace zarvo
