#include <gtest/gtest.h>

#include "common/NumberFormat.h"
#include "common/Text.h"
#include "service/MaloteLog.h"
#include "service/MaloteMarcador.h"
#include "service/MaloteQueries.h"
#include "service/uControllerBusiness.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

TEST(MaloteConversion, AmountsRoundHalvesToEvenAfterTheQuote) {
  static const struct {
    int64_t Valor, Cotacao;
    double Esperado;
  } cases[] = {
      {100050, 20000, 5.00},  // 10.0050 / 2.0000: 500.25 cents
      {50, 10000, 0.00},      // 0.5 cent goes to the even 0
      {150, 10000, 0.02},     // 1.5 cents go to 2
      {250, 10000, 0.02},     // 2.5 cents go to 2
      {12345000, 10000, 1234.5}, {-150, 10000, -0.02}, {1000000, 30000, 33.33},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ConverteValor(c.Valor, c.Cotacao), c.Esperado) << c.Valor;
  EXPECT_DOUBLE_EQ(ConverteQuantidade(25000), 2.5);
  EXPECT_DOUBLE_EQ(ConverteQuantidade(1), 0.0001);
}

TEST(MaloteConversion, LogNumbersUseThousandsAndTwoDecimals) {
  static const struct {
    double V;
    const char* Texto;
  } cases[] = {{0, "0,00"},      {5, "5,00"},       {1234.5, "1.234,50"}, {1234567.891, "1.234.567,89"},
               {-0.001, "0,00"}, {-12.3, "-12,30"}, {999.995, "1.000,00"}};
  for (const auto& c : cases) EXPECT_EQ(FormatFloatMilhar(c.V), c.Texto) << c.V;
}

TEST(MaloteQueries, PricePiecesFollowTheTypeExactly) {
  EXPECT_NE(ConsultaS2("S", 1, 2, 0).find("EMPRESAPAUTAPRODUTO EPP1"), std::string::npos);
  for (const char* tipo : {"s", "", "C", " S"}) {
    auto q = ConsultaS2(tipo, 1, 2, 0);
    EXPECT_EQ(q.find("EMPRESAPAUTAPRODUTO EPP1"), std::string::npos) << tipo;
    EXPECT_NE(q.find("EMPRESAPAUTAMODELOARTIGO  EPM1"), std::string::npos) << tipo;
    EXPECT_EQ(std::count(q.begin(), q.end(), '\r'), 4) << tipo;
  }
  EXPECT_NE(ConsultaM1(7, -5).find("pro_uam > -5"), std::string::npos);
}

TEST(MaloteLog, LinesAreStampedCutAndWrittenByTheSizeRule) {
  test::TTempDir dir;
  TMaloteLog log(dir / "LogZarvoBusiness.log", [] { return FromLocal(2026, 12, 13, 8, 9, 10); });
  std::string longo;
  for (int i = 0; i < 150; ++i) longo += "ç";  // 300 bytes
  log.LogMalote("primeira");
  log.LogMalote(longo);
  ASSERT_EQ(log.Linhas().size(), 2u);
  EXPECT_EQ(log.Linhas()[0], "13/12/2026 08:09:10 -> primeira");
  std::string msg = log.Linhas()[1].substr(23);
  EXPECT_EQ(msg.size(), 254u);
  EXPECT_EQ(msg, CutToBytes(longo, 254));
  log.Grava();
  EXPECT_EQ(test::ReadBytes(dir / "LogZarvoBusiness.log"),
            "13/12/2026 08:09:10 -> primeira\r\n13/12/2026 08:09:10 -> " + msg + "\r\n");
  EXPECT_TRUE(log.Linhas().empty());

  // Over 1000 bytes at the end of a transmission: the file starts afresh, empty.
  for (int i = 0; i < 5; ++i) log.LogMalote(longo);
  log.Grava();
  EXPECT_GT(std::filesystem::file_size(dir / "LogZarvoBusiness.log"), 1000u);
  log.LogMalote("perdida");
  log.Grava();
  EXPECT_EQ(test::ReadBytes(dir / "LogZarvoBusiness.log"), "");
}

TEST(MaloteLog, LinesThatNeverReachAFileDoNotGrowForEver) {
  test::TTempDir dir;
  TMaloteLog log(dir / "LogZarvoBusiness.log", SystemNow);
  for (size_t i = 0; i < TMaloteLog::kMaxLines + 500; ++i) log.LogMalote("linha " + std::to_string(i));
  ASSERT_EQ(log.Linhas().size(), TMaloteLog::kMaxLines);
  EXPECT_NE(log.Linhas().back().find("linha " + std::to_string(TMaloteLog::kMaxLines + 499)), std::string::npos);
  EXPECT_NE(log.Linhas().front().find("linha 500"), std::string::npos);
}

// The marker advances only to a counter read before the oldest transaction still open began.
TEST(MaloteHistorico, TheMarkerStopsBelowWhatAnOpenTransactionCanHold) {
  TMaloteHistorico h;
  // (next transaction, counter) at each read, and the oldest open transaction then.
  EXPECT_EQ(h.MarcadorSeguro("db", 0, 100, 50, std::nullopt), 100);  // nothing open: the counter
  EXPECT_EQ(h.MarcadorSeguro("db", 100, 120, 60, 55), 100);          // open since after the first read
  EXPECT_EQ(h.MarcadorSeguro("db", 100, 130, 70, 55), 100);          // still open
  EXPECT_EQ(h.MarcadorSeguro("db", 100, 140, 80, 65), 120);          // that one ended; one from after the second read
  EXPECT_EQ(h.MarcadorSeguro("db", 120, 150, 90, std::nullopt), 150);
  // Open since before any read this process saw: the marker stays.
  EXPECT_EQ(h.MarcadorSeguro("outro", 10, 20, 500, 3), 10);
  // Never below the stored marker, never above the counter.
  EXPECT_EQ(h.MarcadorSeguro("db", 150, 149, 95, 91), 150);
}

}  // namespace
}  // namespace zarvo
