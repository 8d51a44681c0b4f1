// Numbers on the wire never follow the process locale: a service started under pt_BR (Qt sets
// the locale from the environment) must still write "12.5", not "12,5".
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "common/NumberFormat.h"
#include "webservice/JsonWriter.h"
#include "webservice/ServicoWeb.h"
#include "webservice/WsRecords.h"

namespace zarvo {
namespace {

class CommaLocale : public ::testing::Test {
 protected:
  std::string FOld = std::setlocale(LC_NUMERIC, nullptr);
  void SetUp() override {
    if (!std::setlocale(LC_NUMERIC, "pt_BR.UTF-8")) GTEST_SKIP() << "no pt_BR.UTF-8 locale on this machine";
  }
  void TearDown() override { std::setlocale(LC_NUMERIC, FOld.c_str()); }
};

TEST_F(CommaLocale, JsonNumbersKeepTheFullStop) {
  static const struct {
    double V;
    const char* Json;
  } cases[] = {{12.5, "12.5"}, {1234.56, "1234.56"}, {100, "100"}, {0.1 + 0.2, "0.3"}, {1e15, "1E15"}, {1e-6, "1E-6"}};
  for (const auto& c : cases) EXPECT_EQ(JsonNumber(c.V), c.Json) << c.V;
  CaixaConsultaOnLine caixa;
  caixa.Dinheiro = 1234.5;
  EXPECT_NE(ToJson(caixa).find("\"dinheiro\":1234.5,"), std::string::npos);
}

TEST_F(CommaLocale, LogNumbersUseTheLocalesOwnSeparators) { EXPECT_EQ(FormatFloatMilhar(1234.5), "1.234,50"); }

}  // namespace
}  // namespace zarvo
