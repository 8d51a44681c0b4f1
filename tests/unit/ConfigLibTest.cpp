// The configuration program's small helpers: substrings, minutes between two times, the
// centring of a window, the contract as the grid shows it.
#include <gtest/gtest.h>

#include "config/uLib.h"

namespace zarvo {
namespace {

TEST(ConfigLib, Subs) {
  static const struct {
    const char* S;
    int I, B;
    const char* Expected;
  } cases[] = {{"1234", 3, 5, "34"}, {"1234", 1, 2, "12"}, {"1234", 5, 1, ""}, {"", 1, 2, ""}, {"1234", 0, 2, "1"}};
  for (const auto& c : cases) EXPECT_EQ(TFrmLib::Subs(c.S, c.I, c.B), c.Expected) << c.S << " " << c.I << " " << c.B;
}

TEST(ConfigLib, R_Minutos) {
  static const struct {
    const char *I, *F;
    int Expected;
  } cases[] = {
      {"1000", "1059", 59},   {"0930", "1100", 90}, {"1100", "0930", 90}, {" 930", "1100", 0},  // sorts below "0000"
      {"2330", "0010", 1400},                                                                   // no wrap at midnight
      {"1x00", "1000", 600},  // a part that is not a number counts 0
  };
  for (const auto& c : cases) EXPECT_EQ(TFrmLib::R_Minutos(c.I, c.F), c.Expected) << c.I << " " << c.F;
}

TEST(ConfigLib, PosicaoTelaRoundsHalvesToEven) {
  EXPECT_EQ(TFrmLib::PosicaoTela(false, "L", 722, 1366, 768), 322);
  EXPECT_EQ(TFrmLib::PosicaoTela(false, "T", 391, 1366, 768), 188);  // 384 - 195.5 = 188.5
  EXPECT_EQ(TFrmLib::PosicaoTela(false, "T", 393, 1366, 768), 188);  // 187.5 -> 188
  EXPECT_EQ(TFrmLib::PosicaoTela(true, "T", 391, 1366, 768), 112);   // 308 - 195.5 = 112.5
}

TEST(ConfigLib, ContractAsTheGridShowsIt) {
  EXPECT_EQ(TTblBancoModel::ContratoExibido("01232015").toStdString(), "0123/2015");
  EXPECT_EQ(TTblBancoModel::ContratoExibido("").toStdString(), "");
}

}  // namespace
}  // namespace zarvo
