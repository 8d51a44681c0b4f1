// The backup set's own format, without a store: piece and manifest names, the manifests a
// download or a recovery accepts, the staged set's record, and the browser's row.
#include <gtest/gtest.h>

#include "backupset/ConjuntoBackup.h"
#include "backupset/ListagemBackups.h"

namespace zarvo {
namespace {

// Piece numbers are padded to four digits, and wider numbers are written unpadded. A size of 0
// still makes one empty piece.
TEST(ConjuntoBackup, PieceNamesAndTheCutFollowTheFormat) {
  EXPECT_EQ(NomePeca("1-01-seg-loja", 1), "1-01-seg-loja.0001");
  EXPECT_EQ(NomePeca("b", 9999), "b.9999");
  EXPECT_EQ(NomePeca("b", 10000), "b.10000");
  EXPECT_EQ(NomeManifesto("b"), "b.fmd");
  // 10,000,000 bytes: three pieces; a whole multiple: one more, empty.
  EXPECT_EQ(PartesDoTamanho(10000000), 3u);
  EXPECT_EQ(PartesDoTamanho(8388608), 3u);
  EXPECT_EQ(PartesDoTamanho(0), 1u);
  EXPECT_EQ(TextoManifesto("b", 2), "b.0001\r\nb.0002\r\n");
  static const struct {
    const char* Name;
    bool Piece;
  } names[] = {{"d/b.0001", true},  {"d/b.10000", true}, {"d/b.fmd", false},  {"d/b.001", false},
               {"d/b.00a1", false}, {"d/bb.0001", false}, {"b.0001", false}, {"d/b.100000", false}};
  // A piece name must be the prefix, the backup name and a dot followed by four or five digits.
  // "b.001", "b.00a1", "b.100000", "bb" and a name without the "d/" prefix are refused.
  for (const auto& n : names) EXPECT_EQ(EPeca(n.Name, "d/", "b"), n.Piece) << n.Name;
}

// A piece count comes back only when the lines are b.0001 to b.000n in order. A missing final line
// end is accepted, while a blank line, a path, a gap or empty text gives nullopt.
TEST(ConjuntoBackup, AManifestCountsOnlyWhenItNamesExactlyTheFirstPiecesInOrder) {
  static const struct {
    const char* Case;
    const char* Text;
    std::optional<uint64_t> Pieces;
  } cases[] = {
      {"two pieces", "b.0001\r\nb.0002\r\n", 2},
      {"no final line end", "b.0001\nb.0002", 2},
      {"empty", "", std::nullopt},
      {"out of order", "b.0002\r\nb.0001\r\n", std::nullopt},
      {"a gap", "b.0001\r\nb.0003\r\n", std::nullopt},
      {"another backup's piece", "b.0001\r\nc.0002\r\n", std::nullopt},
      {"a path", "b.0001\r\n../b.0002\r\n", std::nullopt},
      {"a blank line inside", "b.0001\r\n\r\nb.0002\r\n", std::nullopt},
      {"garbage", "\x01\x02zz", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PecasDoManifesto(c.Text, "b"), c.Pieces) << c.Case;
}

// Le accepts only text as Texto writes it. It refuses a count that does not fit the size, a
// negative or empty size, and a lower-case checksum. It also refuses a repeated or unknown key and
// a count too large for uint64_t.
TEST(ConjuntoBackup, TheRecordReadsBackOnlyAsWrittenAndWithACountThatFitsItsSize) {
  const TRegistroPreparo r{5000000, 2, std::string(32, 'A'), 7, 6};
  auto lido = TRegistroPreparo::Le(r.Texto());
  ASSERT_TRUE(lido);
  EXPECT_EQ(lido->Tamanho, 5000000u);
  EXPECT_EQ(lido->Partes, 2u);
  EXPECT_EQ(lido->Filial, 7);
  EXPECT_EQ(lido->Sistema, 6);
  auto com = [&](const std::string& de, const std::string& para) {
    std::string t = r.Texto();
    t.replace(t.find(de), de.size(), para);
    return t;
  };
  static const std::pair<const char*, const char*> refused[] = {
      {"partes=2", "partes=3"},           {"tamanho=5000000", "tamanho=-1"},
      {"tamanho=5000000", "tamanho="},    {"md5=AAAA", "md5=aaaa"},
      {"filial=7", "filial=7\r\nfilial=8"}, {"sistema=6", "sistema=6\r\nextra=1"},
      {"partes=2", "partes=99999999999999999999"},
  };
  for (const auto& [de, para] : refused) EXPECT_FALSE(TRegistroPreparo::Le(com(de, para))) << para;
  EXPECT_FALSE(TRegistroPreparo::Le(""));
}

// The manifest name splits on dashes into copy, branch, day and system, with "qua" expanded to the
// day's full name. The row keeps the name without ".fmd".
TEST(ConjuntoBackup, TheBrowsersRowComesFromTheManifestsName) {
  TCloudFile f = TCloudFile::Create("2-07-qua-dirorav.fmd", "01232015", "", cftFile, {});
  TLinhaBackup l = LinhaDoManifesto(f);
  EXPECT_EQ(l.Copia, "2");
  EXPECT_EQ(l.Filial, "07");
  EXPECT_EQ(l.Dia, "Quarta-Feira");
  EXPECT_EQ(l.Sistema, "dirorav");
  EXPECT_EQ(l.Name, "2-07-qua-dirorav");
  EXPECT_TRUE(EManifestoListado(f));
  // A folder whose name merely ends in "fmd" is not listed.
  EXPECT_FALSE(EManifestoListado(TCloudFile::Create("x-fmd", "c", "", cftFolder, {})));
}

}  // namespace
}  // namespace zarvo
