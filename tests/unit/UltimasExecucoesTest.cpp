// The last runs' file: its text both ways, and a file that is damaged or that another account
// could have written counting as empty.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "backupset/UltimasExecucoes.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

// One record that fills every field but Publicado: a size above 4 GiB that needs 64 bits, phases
// with three different results, and an error text with quotes, a tab and accented letters that the
// text form must carry and give back.
TUltimaExecucao Exemplo() {
  TUltimaExecucao e;
  e.Banco = "localhost/3050:/dados/DIRORAV.FDB";
  e.Slot = 2;
  e.Arquivo = "2-07-seg-dirorav";
  e.Contrato = "01232015";
  e.Inicio = FromLocal(2026, 12, 14, 2, 0, 5);
  e.Fim = FromLocal(2026, 12, 14, 2, 9, 0);
  e.Fases = {EResultadoFase::Ok, EResultadoFase::Dispensado, EResultadoFase::Ok,
             EResultadoFase::Ok, EResultadoFase::Adiado,     EResultadoFase::Adiado};
  e.Tamanho = 5368709120ull;
  e.Erro = "[14/12/2026 02:08:00] - Erro \"publicação\"\tà nuvem";
  return e;
}

// Compares field by field so that a mismatch names the field; Publicado is compared too, though
// Exemplo leaves it unset.
void ExpectIguais(const TUltimaExecucao& a, const TUltimaExecucao& b) {
  EXPECT_EQ(a.Banco, b.Banco);
  EXPECT_EQ(a.Slot, b.Slot);
  EXPECT_EQ(a.Arquivo, b.Arquivo);
  EXPECT_EQ(a.Contrato, b.Contrato);
  EXPECT_EQ(a.Inicio, b.Inicio);
  EXPECT_EQ(a.Fim, b.Fim);
  EXPECT_EQ(a.Fases, b.Fases);
  EXPECT_EQ(a.Tamanho, b.Tamanho);
  EXPECT_EQ(a.Publicado, b.Publicado);
  EXPECT_EQ(a.Erro, b.Erro);
}

TEST(UltimasExecucoes, TheTextGivesBackWhatWasWritten) {
  TUltimaExecucao a = Exemplo(), b = Exemplo();
  b.Banco = "servidor/3051:/srv/LOJA.FDB";
  b.Slot = 1;
  // b differs from a in each optional way: no end time, a publish time set, and an empty error.
  b.Fim.reset();
  b.Publicado = FromLocal(2026, 12, 14, 3, 0, 0);
  b.Erro.clear();
  // Round trip: the text written for {a, b} must parse back to the same two records in the same
  // order.
  auto lido = UltimasExecucoesDoTexto(TextoUltimasExecucoes({a, b}));
  ASSERT_TRUE(lido);
  ASSERT_EQ(lido->size(), 2u);
  ExpectIguais((*lido)[0], a);
  ExpectIguais((*lido)[1], b);
}

TEST(UltimasExecucoes, TheFileIsWrittenForRootAloneAndReadBack) {
  test::TTempDir d;
  GravaUltimasExecucoes(d.Path(), {Exemplo()});
  struct stat st {};
  ASSERT_EQ(::stat((d / kArquivoUltimasExecucoes).c_str(), &st), 0);
  // 0600: the file is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::string motivo;
  auto lido = LeUltimasExecucoes(d.Path(), &motivo);
  EXPECT_EQ(motivo, "");
  ASSERT_EQ(lido.size(), 1u);
  ExpectIguais(lido[0], Exemplo());
  // None yet is no fault.
  test::TTempDir vazia;
  // A folder with no file yet yields no records and leaves motivo empty.
  EXPECT_TRUE(LeUltimasExecucoes(vazia.Path(), &motivo).empty());
  EXPECT_EQ(motivo, "");
}

TEST(UltimasExecucoes, ADamagedTextIsNone) {
  const std::string bom = TextoUltimasExecucoes({Exemplo()});
  // Each damaged text is the good text with one substring replaced; the EXPECT_NE catches a
  // pattern that no longer appears in the written text, which would leave that case testing
  // nothing.
  auto troca = [&](const std::string& de, const std::string& para) {
    std::string t = bom;
    auto p = t.find(de);
    EXPECT_NE(p, std::string::npos) << de;
    return t.replace(p, de.size(), para);
  };
  static const struct {
    const char* Caso;
    std::string Texto;
  } casos[] = {
      {"empty", ""},
      {"cut off", bom.substr(0, bom.size() / 2)},
      {"not an object", "[]"},
      {"another version", troca("\"versao\": 1", "\"versao\": 2")},
      {"unknown result", troca("\"copia\": \"ok\"", "\"copia\": \"talvez\"")},
      {"a phase missing", troca("\"copia\": \"ok\",", "")},
      {"slot out of range", troca("\"slot\": 2", "\"slot\": 4")},
      {"a bad date", troca("2026-12-14T", "2026-13-14T")},
      {"a size as text", troca("\"tamanho\": 5368709120", "\"tamanho\": \"5\"")},
      {"no start", troca("\"inicio\": \"", "\"inicio\": null, \"x\": \"")},
  };
  // Each case must make the parser answer an empty optional rather than part of a list, and so
  // must two records with the same database and slot.
  for (const auto& c : casos) EXPECT_FALSE(UltimasExecucoesDoTexto(c.Texto)) << c.Caso;
  // The same database and slot twice.
  EXPECT_FALSE(UltimasExecucoesDoTexto(TextoUltimasExecucoes({Exemplo(), Exemplo()})));
}

TEST(UltimasExecucoes, APlantedOrDamagedFileCountsAsEmpty) {
  // chown to another uid needs root, so without it the whole test is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another account's file";
  static const struct {
    const char* Caso;
    std::function<void(const std::filesystem::path& arquivo, const std::filesystem::path& pasta)> Planta;
  } casos[] = {
      {"a link",
       [](const auto& a, const auto& p) {
         // A real record file is written in "outra" and linked at the expected name, so following
         // the link would return a record; the read must refuse instead.
         GravaUltimasExecucoes(p / "outra", {Exemplo()});
         std::filesystem::create_symlink(p / "outra" / kArquivoUltimasExecucoes, a);
       }},
      {"another account's file",
       [](const auto& a, const auto&) {
         test::WriteBytes(a, TextoUltimasExecucoes({Exemplo()}));
         ASSERT_EQ(::chown(a.c_str(), 65534, 65534), 0);
       }},
      {"writable by others",
       [](const auto& a, const auto&) {
         test::WriteBytes(a, TextoUltimasExecucoes({Exemplo()}));
         ::chmod(a.c_str(), 0666);
       }},
      {"a folder", [](const auto& a, const auto&) { std::filesystem::create_directory(a); }},
      {"damaged", [](const auto& a, const auto&) { test::WriteBytes(a, "{\"versao\": 1, \"execucoes\": [{"); }},
  };
  for (const auto& c : casos) {
    test::TTempDir d;
    std::filesystem::create_directory(d / "outra");
    // Planta receives the file's expected path and its folder, which the link case needs for the
    // link's target.
    c.Planta(d / kArquivoUltimasExecucoes, d.Path());
    std::string motivo;
    EXPECT_TRUE(LeUltimasExecucoes(d.Path(), &motivo).empty()) << c.Caso;
    // Each planted file must produce a reason in motivo even though the result is just empty.
    EXPECT_NE(motivo, "") << c.Caso;
    if (std::string(c.Caso) == "a folder") continue;
    // The next write replaces it with a file of its own.
    GravaUltimasExecucoes(d.Path(), {});
    // After the rewrite the name holds a plain file again, which reads back with no records and an
    // empty motivo.
    EXPECT_FALSE(std::filesystem::is_symlink(d / kArquivoUltimasExecucoes)) << c.Caso;
    EXPECT_EQ(LeUltimasExecucoes(d.Path(), &motivo).size(), 0u) << c.Caso;
    motivo.clear();
    LeUltimasExecucoes(d.Path(), &motivo);
    EXPECT_EQ(motivo, "") << c.Caso;
    // A link's target was never written through.
    if (std::string(c.Caso) == "a link") {
      // The link's target still holds its one record, so the write replaced the link itself
      // instead of writing through it.
      EXPECT_EQ(LeUltimasExecucoes(d / "outra").size(), 1u);
    }
  }
}

}  // namespace
}  // namespace zarvo
