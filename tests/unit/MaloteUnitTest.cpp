/*
 * Checks the bundle path's pieces one at a time: fixed-point amounts turned into doubles, log
 * number text, query texts chosen by product type and by system kind, each kind's frame, the
 * transmission log, the marker kept below open transactions, and the document streamed list by
 * list. The log and marker objects keep state across calls, so the order of calls is part of each
 * case. The streamed document and its zip entry are compared with the whole bundle serialized at
 * once.
 */
#include <gtest/gtest.h>

#include "common/NumberFormat.h"
#include "common/Text.h"
#include "common/Zip.h"
#include "service/MaloteDocumento.h"
#include "service/MaloteLog.h"
#include "service/MaloteMarcador.h"
#include "service/MaloteQueries.h"
#include "service/MaloteSistema.h"
#include "service/uControllerBusiness.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "webservice/JsonWriter.h"

namespace zarvo {
namespace {

// Amounts carry four implied decimals and are divided by the quote, which has four too, before
// rounding to cents: 1000000 / 30000 is 100.0000 / 3.0000, 33.333..., so 33.33. The negative -150
// rounds to -0.02, the same way as 150.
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
  // Quantities only drop the four implied decimals and are not rounded to cents, so 1 stays
  // 0.0001.
  EXPECT_DOUBLE_EQ(ConverteQuantidade(25000), 2.5);
  EXPECT_DOUBLE_EQ(ConverteQuantidade(1), 0.0001);
}

TEST(MaloteConversion, LogNumbersUseThousandsAndTwoDecimals) {
  static const struct {
    double V;
    const char* Texto;
  } cases[] = {{0, "0,00"},      {5, "5,00"},       {1234.5, "1.234,50"}, {1234567.891, "1.234.567,89"},
               {-0.001, "0,00"}, {-12.3, "-12,30"}, {999.995, "1.000,00"}};
  // -0.001 rounds to zero and loses its sign, and 999.995 rounds up into a new thousands group.
  for (const auto& c : cases) EXPECT_EQ(FormatFloatMilhar(c.V), c.Texto) << c.V;
}

TEST(MaloteQueries, PricePiecesFollowTheTypeExactly) {
  EXPECT_NE(ConsultaS2("S", 1, 2, 0).find("EMPRESAPAUTAPRODUTO EPP1"), std::string::npos);
  // Only the exact upper-case "S" selects the product price table; lower case, empty, another
  // letter and a leading blank all take the model article table.
  for (const char* tipo : {"s", "", "C", " S"}) {
    auto q = ConsultaS2(tipo, 1, 2, 0);
    EXPECT_EQ(q.find("EMPRESAPAUTAPRODUTO EPP1"), std::string::npos) << tipo;
    EXPECT_NE(q.find("EMPRESAPAUTAMODELOARTIGO  EPM1"), std::string::npos) << tipo;
    // Four carriage returns in every variant pin the query's line layout, whichever table the type
    // picks.
    EXPECT_EQ(std::count(q.begin(), q.end(), '\r'), 4) << tipo;
  }
  // The marker goes into the query as given, a negative one included.
  EXPECT_NE(ConsultaM1(7, -5).find("pro_uam > -5"), std::string::npos);
}

TEST(MaloteSistema, EachKindSendsItsOwnTextsAndFrame) {
  TMarcadores m;
  m.Marcador = 41;
  m.TipoCodigo = "S";
  static const struct {
    const char* Sistema;
    bool Dirorav;
  } cases[] = {{kSistemaDirorav, true}, {kSistemaVevivuvi, false}, {"dirorav", false}, {"", false}};
  for (const auto& c : cases) {
    const auto erp = TSistemaMalote::Cria(c.Sistema, 3, 7);
    if (c.Dirorav) {
      // This kind's queries use only Cria's last number, 7, and it has a quote query; the other
      // kind uses both 3 and 7 and has none.
      EXPECT_EQ(erp->ConsultaMarcadores(), ConsultaK1()) << c.Sistema;
      EXPECT_EQ(erp->ConsultaCotacao(), std::optional<std::string>(ConsultaCotacao())) << c.Sistema;
      EXPECT_EQ(erp->ConsultaMovimentos(41), ConsultaM1(7, 41)) << c.Sistema;
      EXPECT_EQ(erp->ConsultaEstoques(m), ConsultaS1(7, 41)) << c.Sistema;
    } else {
      EXPECT_EQ(erp->ConsultaMarcadores(), ConsultaK2(3, 7)) << c.Sistema;
      EXPECT_EQ(erp->ConsultaCotacao(), std::nullopt) << c.Sistema;
      EXPECT_EQ(erp->ConsultaMovimentos(41), ConsultaM2(3, 7, 41)) << c.Sistema;
      EXPECT_EQ(erp->ConsultaEstoques(m), ConsultaS2("S", 3, 7, 41)) << c.Sistema;
    }
    // The branch code comes from Cria's last argument and the contract from Moldura's first; only
    // the execution type differs between kinds.
    const MaloteBusiness moldura = erp->Moldura("C-9", "tok");
    EXPECT_EQ(*moldura.tipoExecucao, c.Dirorav ? "Complementar" : "Integral") << c.Sistema;
    EXPECT_EQ((*moldura.filial)->codigo, 7) << c.Sistema;
    EXPECT_EQ(*(*moldura.filial)->contrato, "C-9") << c.Sistema;
  }
}

TEST(MaloteLog, LinesAreStampedCutAndWrittenByTheSizeRule) {
  test::TTempDir dir;
  TMaloteLog log(dir / "LogZarvoBusiness.log", [] { return FromLocal(2026, 12, 13, 8, 9, 10); });
  std::string longo;
  // Each ç is two bytes in UTF-8, so this message is 300 bytes before the cut.
  for (int i = 0; i < 150; ++i) longo += "ç";  // 300 bytes
  log.LogMalote("primeira");
  log.LogMalote(longo);
  ASSERT_EQ(log.Linhas().size(), 2u);
  EXPECT_EQ(log.Linhas()[0], "13/12/2026 08:09:10 -> primeira");
  // The stamp "13/12/2026 08:09:10 -> " is 23 bytes; the rest is the message cut to 254 bytes.
  std::string msg = log.Linhas()[1].substr(23);
  EXPECT_EQ(msg.size(), 254u);
  EXPECT_EQ(msg, CutToBytes(longo, 254));
  log.Grava();
  EXPECT_EQ(test::ReadBytes(dir / "LogZarvoBusiness.log"),
            "13/12/2026 08:09:10 -> primeira\r\n13/12/2026 08:09:10 -> " + msg + "\r\n");
  EXPECT_TRUE(log.Linhas().empty());

  // Over 1000 bytes at the end of a transmission: the file starts afresh, empty.
  for (int i = 0; i < 5; ++i) log.LogMalote(longo);
  // Five lines of 279 bytes with their CRLF, after the 312 already written, leave the file at 1707
  // bytes.
  log.Grava();
  EXPECT_GT(std::filesystem::file_size(dir / "LogZarvoBusiness.log"), 1000u);
  log.LogMalote("perdida");
  // This Grava finds the file over 1000 bytes and empties it; "perdida", logged since, is not
  // written either.
  log.Grava();
  EXPECT_EQ(test::ReadBytes(dir / "LogZarvoBusiness.log"), "");
}

TEST(MaloteLog, LinesThatNeverReachAFileDoNotGrowForEver) {
  test::TTempDir dir;
  TMaloteLog log(dir / "LogZarvoBusiness.log", SystemNow);
  // With no Grava the lines only accumulate; past kMaxLines the oldest go first, so the first 500
  // of these are dropped.
  for (size_t i = 0; i < TMaloteLog::kMaxLines + 500; ++i) log.LogMalote("linha " + std::to_string(i));
  ASSERT_EQ(log.Linhas().size(), TMaloteLog::kMaxLines);
  EXPECT_NE(log.Linhas().back().find("linha " + std::to_string(TMaloteLog::kMaxLines + 499)), std::string::npos);
  EXPECT_NE(log.Linhas().front().find("linha 500"), std::string::npos);
}

// The marker advances only to a counter read before the oldest transaction still open began.
TEST(MaloteHistorico, TheMarkerStopsBelowWhatAnOpenTransactionCanHold) {
  // The history keeps every read per database name across calls, so each call below depends on
  // those before it. Arguments: name, stored marker, counter, next transaction number, oldest open
  // transaction.
  TMaloteHistorico h;
  // (next transaction, counter) at each read, and the oldest open transaction then.
  EXPECT_EQ(h.MarcadorSeguro("db", 0, 100, 50, std::nullopt), 100);  // nothing open: the counter
  EXPECT_EQ(h.MarcadorSeguro("db", 100, 120, 60, 55), 100);          // open since after the first read
  EXPECT_EQ(h.MarcadorSeguro("db", 100, 130, 70, 55), 100);          // still open
  // Of the reads so far, those with next transaction 50 and 60 came before 65 began; the later of
  // them read counter 120.
  EXPECT_EQ(h.MarcadorSeguro("db", 100, 140, 80, 65), 120);          // that one ended; one from after the second read
  // Nothing open: the counter 150 is taken, above the stored 120.
  EXPECT_EQ(h.MarcadorSeguro("db", 120, 150, 90, std::nullopt), 150);
  // Open since before any read this process saw: the marker stays.
  EXPECT_EQ(h.MarcadorSeguro("outro", 10, 20, 500, 3), 10);
  // Never below the stored marker, never above the counter.
  EXPECT_EQ(h.MarcadorSeguro("db", 150, 149, 95, 91), 150);
}

// The document written list by list as rows come must be the whole bundle's text, byte for
// byte, and its archive entry that same text: small, empty and multi-batch lists, and frame
// texts that look like the places where the lists go; with either compressor.
TEST(MaloteDocumento, StreamedListsMakeTheWholeBundleByteForByte) {
  static const struct {
    const char* Nome;
    int Caixas, Vendas, Produtos;
    const char* Token;
    const char* Apelido;
  } cases[] = {
      {"empty", 0, 0, 0, "T0", ""},
      {"one of each", 1, 1, 1, "KRULV8362=", "Loja Centro"},
      {"several batches per list", 2500, 9000, 7000, "K", "Exemplo Modas M"},
      {"frame text like a list", 3, 2, 2, "\"listaCaixa\":[]", "a\"listaVenda\":[]\u00e9"},
  };
  static const TDeflateMethod metodos[] = {{TDeflateMethod::kZlib, 6}, {TDeflateMethod::kIsal, 1}};
  for (const auto& metodo : metodos)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Nome) + (metodo.Engine == TDeflateMethod::kIsal ? " (ISA-L)" : " (zlib)"));
      test::TTempDir dir("zarvo-documento");
      MaloteBusiness bundle;
      auto filial = std::make_shared<AzureFilial>();
      filial->contrato = std::string("04562016");
      filial->codigo = 1;
      bundle.token = std::string(c.Token);
      bundle.filial = filial;
      bundle.tipoExecucao = std::string("Complementar");
      // The frame is copied before any row and shares the filial pointer, so the short name set
      // after the last row still reaches it.
      MaloteBusiness moldura = bundle;
      ArrayOfCaixaConsultaOnLine2 caixas;
      ArrayOfVendaConsultaOnLine vendas;
      ArrayOfEstoqueConsultaOnline estoques;
      ArrayOfAzureProduto produtos;
      // The last transmission's document is replaced.
      test::WriteBytes(dir / "m.json", std::string(300000, 'x'));
      TMaloteDocumento doc(dir / "m.json", metodo);
      for (int i = 0; i < c.Caixas; ++i) {
        auto x = std::make_shared<CaixaConsultaOnLine>();
        x->dataCaixaJson = "2026-12-" + std::to_string(1 + i % 28);
        x->Periodo = i;
        x->Dinheiro = i * 1.25;
        doc.Acrescenta(TMaloteDocumento::kCaixa, *x);
        caixas.push_back(x);
      }
      for (int i = 0; i < c.Vendas; ++i) {
        auto v = std::make_shared<VendaConsultaOnLine>();
        v->periodo = i % 3;
        v->valorVenda = i / 7.0;
        auto p = std::make_shared<AzureProduto>();
        p->codigo = i;
        v->produto = p;
        doc.Acrescenta(TMaloteDocumento::kVenda, *v);
        vendas.push_back(v);
      }
      for (int i = 0; i < c.Produtos; ++i) {
        auto p = std::make_shared<AzureProduto>();
        p->codigo = i;
        p->descricao = "Calça Jeans \"Algodão\" [" + std::to_string(i) + "]";
        p->codigoComposto = std::to_string(1000000 + i);
        auto e = std::make_shared<EstoqueConsultaOnline>();
        e->produto = p;
        e->estoque = i % 17;
        doc.Acrescenta(TMaloteDocumento::kEstoque, *e);
        // Stock and product rows arrive interleaved, yet each list must come out whole in its own
        // place.
        doc.Acrescenta(TMaloteDocumento::kProduto, *p);
        estoques.push_back(e);
        produtos.push_back(p);
      }
      // The short name is known only after the last row: the frame takes it at the end.
      filial->apelido = std::string(c.Apelido);
      bundle.listaCaixa = caixas;
      bundle.listaVenda = vendas;
      bundle.listaEstoque = estoques;
      bundle.listaProduto = produtos;
      // The frame goes in with empty lists, and GravaDocumento must fill them with the streamed
      // rows.
      moldura.listaCaixa = ArrayOfCaixaConsultaOnLine2{};
      moldura.listaVenda = ArrayOfVendaConsultaOnLine{};
      moldura.listaEstoque = ArrayOfEstoqueConsultaOnline{};
      moldura.listaProduto = ArrayOfAzureProduto{};
      doc.GravaDocumento(moldura);
      const std::string esperado = ToJson(bundle) + "\r\n";
      ASSERT_EQ(test::ReadBytes(dir / "m.json"), esperado);

      {
        TZipWriter zip(dir / "m.zip");
        doc.GravaEntrada(zip, "m.json", {{2026, 12, 13, 9, 30, 0}, true, 6});
        zip.Commit();
      }
      EXPECT_EQ(ReadZipEntry(dir / "m.zip", "m.json"), esperado);
      // An external unzip checks the archive's structure beyond the one entry read back; the tool
      // must be installed.
      EXPECT_EQ(std::system(("unzip -tqq '" + (dir / "m.zip").string() + "' >/dev/null").c_str()), 0);
      // Nothing of the work is left beside the document.
      std::vector<std::string> nomes;
      for (const auto& e : std::filesystem::directory_iterator(dir.Path())) nomes.push_back(e.path().filename());
      // Directory order is not fixed, hence the sort.
      std::sort(nomes.begin(), nomes.end());
      EXPECT_EQ(nomes, (std::vector<std::string>{"m.json", "m.zip"}));
    }
}

}  // namespace
}  // namespace zarvo
