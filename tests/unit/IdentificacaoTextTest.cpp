/*
 * Checks the location and licence text helpers: splitting a server:path location, zero padding,
 * the base name of a database file, and reading the contract number and year out of licence text.
 */
#include <gtest/gtest.h>

#include "identificacao/Identificacao.h"

namespace zarvo {
namespace {

TEST(Location, SplitAtTheFirstColonOnly) {
  static const struct {
    const char* Location;
    const char* Server;
    const char* Path;
  } cases[] = {
      {"LOCALHOST/3050:/srv/dados/DIRORAV.FDB", "LOCALHOST/3050", "/srv/dados/DIRORAV.FDB"},
      {"LOCALHOST/3050:C:\\DADOS\\DIRORAV.FDB", "LOCALHOST/3050", "C:\\DADOS\\DIRORAV.FDB"},
      {"LOCALHOST:  /a/b.fdb  ", "LOCALHOST", "/a/b.fdb"},
      {"/srv/dados/DIRORAV.FDB", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServerName(c.Location), c.Server) << c.Location;
    EXPECT_EQ(PathDataBase(c.Location), c.Path) << c.Location;
  }
}

// Padding never truncates; the base name drops the folder and a four-character extension, and is
// empty when nothing is left.
TEST(Location, ZeroPaddingAndBaseName) {
  EXPECT_EQ(ZeroEsquerda(7, 2), "07");
  EXPECT_EQ(ZeroEsquerda(123, 2), "123");
  EXPECT_EQ(ZeroEsquerda(0, 4), "0000");
  EXPECT_EQ(ZeroEsquerda(15, 2), "15");
  EXPECT_EQ(NomeDoBanco("/srv/dados/DIRORAV.FDB"), "DIRORAV");
  EXPECT_EQ(NomeDoBanco("/srv/Dados/loja.fdb"), "loja");
  EXPECT_EQ(NomeDoBanco("LOJA.FDB"), "LOJA");
  EXPECT_EQ(NomeDoBanco(".FDB"), "");
  EXPECT_EQ(NomeDoBanco("ab"), "");
}

// The key ignores case and the spaces around '='; the number takes one to four digits and loses
// its leading zeros; a four-digit year of the 2000s becomes its last two digits; any other form
// gives 0 and 0.
TEST(ContratoDoTexto, ReadsTheContractLineOfTheLicenceText) {
  static const struct {
    const char* Text;
    int Numero, Ano;
  } cases[] = {
      {"ZARVO-LICENCA\r\nCLIENTE=Loja\r\nCONTRATO=0123/15\r\nVALIDADE=31/12/2027", 123, 15},
      {"contrato = 123/2015", 123, 15},
      {"CONTRATO=9999/99", 9999, 99},
      {"CONTRATO=1/05\n", 1, 5},
      {"CLIENTE=Loja sem contrato", 0, 0},
      {"", 0, 0},
      {"CONTRATO=12345/15", 0, 0},  // more than four digits
      {"CONTRATO=123/1999", 0, 0},  // not a year of this century
      {"CONTRATO=123/5", 0, 0},
      {"CONTRATO=12a/15", 0, 0},
      {"CONTRATO=123", 0, 0},
  };
  for (const auto& c : cases) {
    auto r = ContratoDoTexto(c.Text);
    EXPECT_EQ(r.Numero, c.Numero) << c.Text;
    EXPECT_EQ(r.Ano, c.Ano) << c.Text;
  }
}

}  // namespace
}  // namespace zarvo
