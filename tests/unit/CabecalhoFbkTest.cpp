// The first bytes of a backup file, as the server writes them: what they say of the page size and
// the page buffers, and that anything else is not taken for them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "firebird/CabecalhoFbk.h"

namespace zarvo {
namespace {

using TAtributos = std::vector<std::pair<int, std::string>>;

// Four bytes, little-endian: for example 8192 (0x2000) gives 00 20 00 00.
std::string Inteiro(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A record is its type byte, then each attribute as an id byte, a length byte and the value,
// closed by a zero byte.
std::string Registro(int tipo, const TAtributos& atributos) {
  std::string s(1, static_cast<char>(tipo));
  for (const auto& [a, v] : atributos) {
    s += static_cast<char>(a);
    s += static_cast<char>(v.size());
    s += v;
  }
  return s + '\0';
}

// The layout of a backup made by the server here: the backup program's record, the physical
// record, then the database's record and the rest.
std::string Fbk(const TAtributos& fisico, uint32_t formato = 10) {
  // Attribute 2 of the backup program's record carries the format number, which the cases vary to
  // test the format check.
  return Registro(0, {{2, Inteiro(formato)},
                      {4, Inteiro(1)},
                      {6, Inteiro(262144)},
                      {7, "/var/lib/loja/LOJA.FDB"},
                      {1, "Mon Dec 14 01:33:22 2026"}}) +
         Registro(14, fisico) + Registro(1, {{7, "SQL$364"}, {11, "WIN1252"}}) + Registro(2, {{1, "RDB$1"}});
}

// Attribute 5 is the page size (8192) and 13 the database's page buffers (3000), as the expected
// results in the first test show.
const TAtributos kFisico8k = {{14, Inteiro(3)}, {5, Inteiro(8192)}, {8, Inteiro(20000)}, {12, Inteiro(1)},
                              {13, Inteiro(3000)}, {1, "/var/lib/loja/LOJA.FDB"}};

TEST(CabecalhoFbk, ReadsThePageSizeAndTheBuffersTheDatabaseSets) {
  struct TCaso {
    const char* Nome;
    std::string Bytes;
    std::optional<std::pair<uint32_t, uint32_t>> Esperado;
  };
  const TAtributos semCache = {{14, Inteiro(3)}, {5, Inteiro(8192)}, {12, Inteiro(1)}, {1, "/x/L.FDB"}};
  // Each case pairs the bytes with the expected page size and buffers, or nullopt when the header
  // must be refused.
  const std::vector<TCaso> casos = {
      {"buffers set", Fbk(kFisico8k), std::pair{8192u, 3000u}},
      {"no buffers: the server's default", Fbk(semCache), std::pair{8192u, 0u}},
      {"16 KiB pages", Fbk({{5, Inteiro(16384)}}), std::pair{16384u, 0u}},
      {"read-only", Fbk({{5, Inteiro(8192)}, {12, Inteiro(1)}, {15, Inteiro(1)}}), std::pair{8192u, 0u}},
      {"a later format", Fbk(kFisico8k, 11), std::pair{8192u, 3000u}},
      {"a format before the physical record", Fbk(kFisico8k, 5), std::nullopt},
      {"no page size", Fbk({{13, Inteiro(3000)}}), std::nullopt},
      {"a page size that is no power of two", Fbk({{5, Inteiro(3000)}}), std::nullopt},
      {"a page size of the wrong length", Fbk({{5, std::string("\x00\x20", 2)}}), std::nullopt},
      {"another first record", "\x01" + Fbk(kFisico8k).substr(1), std::nullopt},
      {"another second record", Registro(0, {{2, Inteiro(10)}}) + Registro(2, kFisico8k) + Registro(1, {}),
       std::nullopt},
      {"no database record after it", Registro(0, {{2, Inteiro(10)}}) + Registro(14, kFisico8k) + Registro(5, {}),
       std::nullopt},
      {"zeros", std::string(4096, '\0'), std::nullopt},
      {"text", std::string(4096, 'z'), std::nullopt},
      {"empty", "", std::nullopt},
  };
  // Attribute 15 in the physical record is what sets SomenteLeitura.
  EXPECT_TRUE(LeCabecalhoFbk(Fbk({{5, Inteiro(8192)}, {15, Inteiro(1)}}))->SomenteLeitura);
  EXPECT_FALSE(LeCabecalhoFbk(Fbk(kFisico8k))->SomenteLeitura);
  for (const auto& c : casos) {
    const auto r = LeCabecalhoFbk(c.Bytes);
    ASSERT_EQ(r.has_value(), c.Esperado.has_value()) << c.Nome;
    if (r) {
      EXPECT_EQ(r->TamanhoPagina, c.Esperado->first) << c.Nome;
      EXPECT_EQ(r->PaginasCache, c.Esperado->second) << c.Nome;
    }
  }
}

TEST(CabecalhoFbk, AHeaderCutAnywhereIsNotRead) {
  const std::string inteiro = Fbk(kFisico8k);
  // The end is one byte into the database's record, just its type byte: the header can be read
  // once the record after the physical one is known to be the database's.
  const size_t fimDoBanco = inteiro.find(Registro(1, {{7, "SQL$364"}, {11, "WIN1252"}})) + 1;
  // Every shorter prefix, including the empty one, must be refused.
  for (size_t n = 0; n < fimDoBanco; ++n) EXPECT_FALSE(LeCabecalhoFbk(inteiro.substr(0, n))) << n << " bytes";
  EXPECT_TRUE(LeCabecalhoFbk(inteiro.substr(0, fimDoBanco)));
}

TEST(CabecalhoFbk, TheRestoreCacheIsUsedOnlyWhenLargerThanTheDatabasesOwn) {
  constexpr uint64_t k128MiB = 128ull * 1024 * 1024;
  struct TCaso {
    TCabecalhoFbk Cabecalho;
    uint64_t Cache;
    uint32_t Esperado;
  };
  // The first case gives 128 MiB / 8192 = 16384 pages; 4096-byte pages give 32768; 16384-byte
  // pages give 8192. With the database's own 20000 buffers, 16384 is not larger, so 0 results. 16
  // MiB / 8192 = 2048 is no more than the default, so 0. Read-only gives 0, 1024-byte pages count
  // as 4 KiB, and a page size of 0 gives 0.
  for (const auto& c : std::vector<TCaso>{{{8192, 0}, k128MiB, 16384},
                                          {{4096, 0}, k128MiB, 32768},
                                          {{16384, 3000}, k128MiB, 8192},
                                          {{8192, 20000}, k128MiB, 0},       // the database's own is larger
                                          {{8192, 0}, 16ull * 1024 * 1024, 0},  // no more than the default
                                          {{8192, 0, true}, k128MiB, 0},         // read-only: no change after
                                          {{1024, 0}, k128MiB, 32768},           // restored as 4 KiB pages
                                          {{0, 0}, k128MiB, 0}}) {
    EXPECT_EQ(PaginasParaRestaurar(c.Cabecalho, c.Cache), c.Esperado)
        << c.Cabecalho.TamanhoPagina << "/" << c.Cabecalho.PaginasCache << "/" << c.Cache;
  }
  // Whatever this machine's memory, the restore cache is at least one byte and at most 128 MiB.
  const uint64_t cache = CacheDeRestauracao();
  EXPECT_GT(cache, 0u);
  EXPECT_LE(cache, k128MiB);
}

}  // namespace
}  // namespace zarvo
