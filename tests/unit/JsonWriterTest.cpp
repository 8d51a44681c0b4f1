/*
 * Checks the JSON writer for the Malote objects: how doubles become number text, how strings are
 * escaped to ASCII, the member order of each object, the _Specified flag that follows assignment,
 * and that shared objects are written at each place and freed afterwards. TopMembers and Split
 * turn a JSON text and a comma list into name vectors that can be compared. Number texts are
 * checked against exact decimals built from integers and against printf's 15-digit rounding on
 * seeded random values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "webservice/JsonWriter.h"

namespace zarvo {
namespace {

// Member names of the outermost object, in order.
std::vector<std::string> TopMembers(const std::string& json) {
  // Scans characters, keeping the nesting depth and whether the next string may be a name; a
  // string counts only if it closes at depth 1 after '{' or ',' and is followed at once by ':',
  // which rules out values such as "token":"" since a comma follows them. For
  // {"a":[1,{"b":2}],"c":3} it returns a and c.
  std::vector<std::string> names;
  int depth = 0;
  bool inString = false, expectName = false;
  std::string current;
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (inString) {
      if (c == '\\') {
        // The backslash is dropped and the next byte kept, so an escaped quote never ends the
        // string.
        current += json[++i];
      } else if (c == '"') {
        inString = false;
        if (depth == 1 && expectName && i + 1 < json.size() && json[i + 1] == ':') names.push_back(current);
      } else {
        current += c;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      current.clear();
    } else if (c == '{' || c == '[') {
      ++depth;
      expectName = c == '{';
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',') {
      expectName = true;
    }
  }
  return names;
}

// Splits on every comma; the <= bound keeps the piece after the last comma, so an empty text gives
// one empty element.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> v;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    if (comma == std::string::npos) comma = s.size();
    v.push_back(s.substr(start, comma - start));
    start = comma + 1;
  }
  return v;
}

// Every member of the product is assigned; the description mixes quotes and non-ASCII to exercise
// escaping, and marca and colecao hold empty objects, so they are present though blank.
std::shared_ptr<AzureProduto> ProdutoCompleto() {
  auto p = std::make_shared<AzureProduto>();
  p->codigo = 42;
  p->codigoComposto = "01/02";
  p->descricao = "Camisa \"Ação\"";
  p->modelo = "M1";
  auto cor = std::make_shared<AzureCor>();
  cor->codigo = 1;
  cor->descricao = "Azul";
  p->cor = cor;
  auto grupo = std::make_shared<AzureGrupo>();
  grupo->descricao = "G";
  p->grupo = grupo;
  p->marca = std::make_shared<AzureMarca>();
  p->colecao = std::make_shared<AzureColecao>();
  return p;
}

// Shown: no decimal point for whole values, -0 as 0, at most 15 significant digits (0.1+0.2 gives
// 0.3, 1/3 gives fifteen 3s), exponent form with E and no plus sign or padding from 1E15 up and
// below 1E-5, and 999999999999999.9 rounding to 1E15.
TEST(JsonWriter, Numbers) {
  static const struct {
    double In;
    const char* Out;
  } cases[] = {
      {1234.5, "1234.5"},
      {100.00, "100"},
      {0, "0"},
      {-0.0, "0"},
      {2, "2"},
      {12.5, "12.5"},
      {1234.56, "1234.56"},
      {-1, "-1"},
      {1E15, "1E15"},
      {1E-6, "1E-6"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {999999999999999, "999999999999999"},
      {999999999999999.9, "1E15"},
      {123456789012345678.0, "1.23456789012346E17"},
      {0.00001, "0.00001"},
      {0.0000099, "9.9E-6"},
      {1.5E-7, "1.5E-7"},
      {-2.5E20, "-2.5E20"},
      {0.0001, "0.0001"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonNumber(c.In), c.Out) << c.Out;
  // NaN and infinity have no JSON form and throw EJsonValue.
  EXPECT_THROW(JsonNumber(std::nan("")), EJsonValue);
  EXPECT_THROW(JsonNumber(HUGE_VAL), EJsonValue);
}

// Amounts (cents) and quantities (ten-thousandths) are what the Malote writes by the million:
// each must read as its exact decimal, without trailing zeros. And any double must keep its
// value to 15 significant digits.
TEST(JsonWriter, NumbersOfAmountsAndQuantitiesAreTheirExactDecimals) {
  // Builds the exact decimal text of k with casas places from the integer alone: for k=-5 and
  // casas 2, '5' is padded to '005', the point placed for '0.05', giving '-0.05'; k=1200 gives
  // '12.00', then '12.', then '12'.
  auto decimal = [](int64_t k, int casas) {
    std::string s = std::to_string(k < 0 ? -k : k);
    if (s.size() <= static_cast<size_t>(casas)) s.insert(0, static_cast<size_t>(casas) + 1 - s.size(), '0');
    s.insert(s.size() - static_cast<size_t>(casas), ".");
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return (k < 0 ? "-" : "") + s;
  };
  // A fixed seed makes every run check the same numbers, so a failure repeats.
  std::mt19937_64 gerador(20261213);
  for (int i = 0; i < 200000; ++i) {
    // Magnitudes spread over every number of digits up to 13.
    const int64_t limite = static_cast<int64_t>(std::pow(10.0, 1 + static_cast<int>(gerador() % 13)));
    int64_t k = static_cast<int64_t>(gerador() % static_cast<uint64_t>(limite));
    if (gerador() & 1) k = -k;
    if (k == 0) continue;
    ASSERT_EQ(JsonNumber(static_cast<double>(k) / 100.0), decimal(k, 2)) << k;
    // Ten-thousandths are checked only up to eleven digits.
    if (std::llabs(k) < 100000000000LL) {
      ASSERT_EQ(JsonNumber(static_cast<double>(k) / 10000.0), decimal(k, 4)) << k;
    }
  }
  // The reference is printf with %.14e, one digit plus fourteen after the point, so 15 significant
  // digits; reading both texts back must give the same double, and the exponent must appear
  // exactly when that rounded magnitude is at least 1E15 or below 1E-5.
  std::uniform_real_distribution<double> expoente(-30, 30);
  for (int i = 0; i < 200000; ++i) {
    const double v = std::pow(10.0, expoente(gerador)) * ((gerador() & 1) ? -1 : 1);
    char referencia[40];
    std::snprintf(referencia, sizeof referencia, "%.14e", v);
    const std::string texto = JsonNumber(v);
    ASSERT_EQ(std::strtod(texto.c_str(), nullptr), std::strtod(referencia, nullptr)) << texto << " " << referencia;
    const bool expoenteEscrito = texto.find('E') != std::string::npos;
    const double a = std::fabs(std::strtod(referencia, nullptr));
    ASSERT_EQ(expoenteEscrito, a >= 1E15 || a < 1E-5) << texto;
  }
}

TEST(JsonWriter, Strings) {
  static const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"ação", R"("a\u00E7\u00E3o")"},
      {"01/02", R"("01\/02")"},
      {"Camisa \"X\"", R"("Camisa \"X\"")"},
      {"a\\b", R"("a\\b")"},
      {"a\tb", R"("a\tb")"},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {"\x01\x1f", R"("\u0001\u001F")"},
      {"\x7f", "\"\x7f\""},
      {"€", R"("\u20AC")"},
      {"😀", R"("\uD83D\uDE00")"},
      {"", R"("")"},
      // Invalid UTF-8 is replaced, one U+FFFD per bad byte.
      {"a\xff"
       "b",
       R"("a\uFFFDb")"},
      {"\xc3", R"("\uFFFD")"},
      {"\xc0\xaf", R"("\uFFFD\uFFFD")"},
      {"\xed\xa0\x80", R"("\uFFFD\uFFFD\uFFFD")"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.In), c.Out) << c.Out;
}

// Every object ends with dataContext and each optional member is followed by its _Specified flag;
// comparing the empty and the filled MaloteBusiness shows assignment never adds or moves members,
// and nested objects are not counted because TopMembers reads depth 1 only.
TEST(JsonWriter, MemberOrderOfEveryMaloteObject) {
  auto estoque = std::make_shared<EstoqueConsultaOnline>();
  static const std::string bundle =
      "token,token_Specified,filial,filial_Specified,listaCaixa,listaCaixa_Specified,listaVenda,listaVenda_Specified,"
      "listaEstoque,listaEstoque_Specified,listaProduto,listaProduto_Specified,tipoExecucao,tipoExecucao_Specified,"
      "dataContext";
  static const std::string filial = "codigo,contrato,contrato_Specified,apelido,apelido_Specified,dataContext";
  static const std::string caixa =
      "dataCaixa,dataTransmissao,dataCaixaJson,dataCaixaJson_Specified,credShop,folha,boleto,deposito,"
      "creditoDevolucao,creditoManual,creditoTroco,receber,token,token_Specified,contrato,contrato_Specified,filial,"
      "periodo,dinheiro,cheque,cartao,crediario,erro,erro_Specified,apelido,apelido_Specified,dataContext";
  static const std::string venda =
      "dataCaixa,dataCaixaJson,dataCaixaJson_Specified,periodo,produto,produto_Specified,quantidadeVenda,"
      "quantidadeVendaConsignado,quantidadeDevolucao,quantidadeDevolucaoConsignado,quantidadeRemessaConsignado,"
      "valorVenda,valorVendaConsignado,valorDevolucao,valorDevolucaoConsignado,valorRemessaConsignado,filial,"
      "filial_Specified,dataContext";
  static const std::string stock =
      "filial,filial_Specified,produto,produto_Specified,precoCusto,precoVarejo,precoAtacado,precoPromocaoVarejo,"
      "precoPromocaoAtacado,estoque,estoqueConsignado,dataContext";
  static const std::string produto =
      "codigo,codigoComposto,codigoComposto_Specified,descricao,descricao_Specified,modelo,modelo_Specified,cor,"
      "cor_Specified,grupo,grupo_Specified,marca,marca_Specified,colecao,colecao_Specified,dataContext";
  static const std::string classificacao = "codigo,descricao,descricao_Specified,dataContext";
  MaloteBusiness full;
  full.filial = std::make_shared<AzureFilial>();
  full.listaEstoque = ArrayOfEstoqueConsultaOnline{estoque};
  const struct {
    const char* Object;
    std::string Json;
    // Refers to the static strings above, which outlive the array.
    const std::string& Members;
  } cases[] = {
      {"MaloteBusiness", ToJson(MaloteBusiness()), bundle},
      {"MaloteBusiness filled", ToJson(full), bundle},
      {"AzureFilial", ToJson(AzureFilial()), filial},
      {"CaixaConsultaOnLine", ToJson(CaixaConsultaOnLine()), caixa},
      {"VendaConsultaOnLine", ToJson(VendaConsultaOnLine()), venda},
      {"EstoqueConsultaOnline", ToJson(EstoqueConsultaOnline()), stock},
      {"AzureProduto", ToJson(*ProdutoCompleto()), produto},
      {"AzureCor", ToJson(AzureCor()), classificacao},
      {"AzureGrupo", ToJson(AzureGrupo()), classificacao},
      {"AzureMarca", ToJson(AzureMarca()), classificacao},
      {"AzureColecao", ToJson(AzureColecao()), classificacao},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TopMembers(c.Json), Split(c.Members)) << c.Object << ": " << c.Json;
  }
}

// Unassigned amounts write 0 and absent dates null; erro, assigned an empty text, still writes
// erro_Specified true, and c.Periodo and c.Dinheiro come out as periodo and dinheiro.
TEST(JsonWriter, CashElementAsTheMaloteFillsIt) {
  CaixaConsultaOnLine c;
  c.dataCaixaJson = "2024-03-05";
  c.credShop = 1234.5;
  c.folha = 100.00;
  c.Periodo = 2;
  c.Dinheiro = 0.1 + 0.2;
  c.Erro = "";
  EXPECT_EQ(
      ToJson(c),
      R"({"dataCaixa":null,"dataTransmissao":null,"dataCaixaJson":"2024-03-05","dataCaixaJson_Specified":true,)"
      R"("credShop":1234.5,"folha":100,"boleto":0,"deposito":0,"creditoDevolucao":0,"creditoManual":0,)"
      R"("creditoTroco":0,"receber":0,"token":"","token_Specified":false,"contrato":"","contrato_Specified":false,)"
      R"("filial":0,"periodo":2,"dinheiro":0.3,"cheque":0,"cartao":0,"crediario":0,"erro":"","erro_Specified":true,)"
      R"("apelido":"","apelido_Specified":false,"dataContext":null})");
}

// _Specified records whether a member was assigned, not its content: an empty text, a null object
// or an empty list counts once assigned, while a list never assigned is written as [] rather than
// null.
TEST(JsonWriter, SpecifiedFollowsAssignment) {
  static const struct {
    const char* Name;
    void (*Fill)(MaloteBusiness&);
    const char* Contains;
  } cases[] = {
      {"text never assigned", [](MaloteBusiness&) {}, R"("token":"","token_Specified":false)"},
      {"text assigned empty", [](MaloteBusiness& m) { m.token = ""; }, R"("token":"","token_Specified":true)"},
      {"text assigned", [](MaloteBusiness& m) { m.tipoExecucao = "Integral"; },
       R"("tipoExecucao":"Integral","tipoExecucao_Specified":true)"},
      {"object never assigned", [](MaloteBusiness&) {}, R"("filial":null,"filial_Specified":false)"},
      {"object assigned absent", [](MaloteBusiness& m) { m.filial = nullptr; },
       R"("filial":null,"filial_Specified":true)"},
      {"list never assigned", [](MaloteBusiness&) {}, R"("listaCaixa":[],"listaCaixa_Specified":false)"},
      {"list assigned empty", [](MaloteBusiness& m) { m.listaCaixa = ArrayOfCaixaConsultaOnLine2{}; },
       R"("listaCaixa":[],"listaCaixa_Specified":true)"},
  };
  for (const auto& c : cases) {
    // A fresh object for each case, so one case's assignment cannot leak into the next.
    MaloteBusiness m;
    c.Fill(m);
    EXPECT_NE(ToJson(m).find(c.Contains), std::string::npos) << c.Name << ": " << ToJson(m);
  }
  AzureFilial f;
  EXPECT_FALSE(f.contrato.Specified());
  f.contrato = "";
  EXPECT_TRUE(f.contrato.Specified());
}

// The whole message is built in an inner block, with weak_ptrs watching each object; once the
// block ends all must be expired, so neither the message nor its JSON keeps any of them alive.
TEST(JsonWriter, SharedProductIsWrittenTwiceAndReleasedOnce) {
  std::weak_ptr<AzureProduto> produto;
  std::weak_ptr<AzureCor> cor;
  std::weak_ptr<AzureFilial> filial;
  std::weak_ptr<CaixaConsultaOnLine> caixa;
  std::weak_ptr<VendaConsultaOnLine> venda;
  std::weak_ptr<EstoqueConsultaOnline> estoque;
  std::weak_ptr<AzureProduto> produtoVenda;
  std::string json, produtoJson;
  {
    MaloteBusiness m;
    m.token = "tok";
    auto f = std::make_shared<AzureFilial>();
    f->codigo = 1;
    f->contrato = "12342015";
    f->apelido = "LOJA";
    m.filial = f;
    auto c = std::make_shared<CaixaConsultaOnLine>();
    m.listaCaixa = ArrayOfCaixaConsultaOnLine2{c};
    auto v = std::make_shared<VendaConsultaOnLine>();
    auto pv = std::make_shared<AzureProduto>();
    pv->codigo = 42;
    v->produto = pv;
    v->quantidadeVenda = 2;
    m.listaVenda = ArrayOfVendaConsultaOnLine{v};
    auto p = ProdutoCompleto();
    auto e = std::make_shared<EstoqueConsultaOnline>();
    e->produto = p;
    e->precoVarejo = 59.9;
    m.listaEstoque = ArrayOfEstoqueConsultaOnline{e};
    m.listaProduto = ArrayOfAzureProduto{p};
    m.tipoExecucao = "Complementar";
    produto = p;
    cor = *p->cor;
    filial = f;
    caixa = c;
    venda = v;
    estoque = e;
    produtoVenda = pv;
    json = ToJson(m);
    produtoJson = ToJson(*p);
  }
  EXPECT_TRUE(produto.expired());
  EXPECT_TRUE(cor.expired());
  EXPECT_TRUE(filial.expired());
  EXPECT_TRUE(caixa.expired());
  EXPECT_TRUE(venda.expired());
  EXPECT_TRUE(estoque.expired());
  EXPECT_TRUE(produtoVenda.expired());

  // The product is shared by listaEstoque and listaProduto and must be written in full at both
  // places, exactly twice.
  size_t first = json.find(produtoJson);
  ASSERT_NE(first, std::string::npos) << json;
  size_t second = json.find(produtoJson, first + 1);
  ASSERT_NE(second, std::string::npos) << json;
  EXPECT_EQ(json.find(produtoJson, second + 1), std::string::npos);
  EXPECT_NE(produtoJson.find(R"("codigoComposto":"01\/02")"), std::string::npos) << produtoJson;
  EXPECT_NE(produtoJson.find(R"("descricao":"Camisa \"A\u00E7\u00E3o\"")"), std::string::npos) << produtoJson;
  EXPECT_NE(json.find(R"("listaProduto":[)" + produtoJson + R"(],"listaProduto_Specified":true)"), std::string::npos);
  // The sale's product has only its code.
  EXPECT_NE(
      json.find(R"("produto":{"codigo":42,"codigoComposto":"","codigoComposto_Specified":false,)"
                R"("descricao":"","descricao_Specified":false,"modelo":"","modelo_Specified":false,"cor":null,)"
                R"("cor_Specified":false,"grupo":null,"grupo_Specified":false,"marca":null,"marca_Specified":false,)"
                R"("colecao":null,"colecao_Specified":false,"dataContext":null},"produto_Specified":true,)"
                R"("quantidadeVenda":2,)"),
      std::string::npos)
      << json;
  // Every byte is below 128: the whole message is ASCII despite the non-ASCII description.
  for (unsigned char ch : json) EXPECT_LT(ch, 128u);
  // rfind landing at the size minus the tail's length means the JSON ends with that tail, so
  // tipoExecucao is the last member before dataContext.
  EXPECT_EQ(
      json.rfind(R"("tipoExecucao":"Complementar","tipoExecucao_Specified":true,"dataContext":null})"),
      json.size() -
          std::string(R"("tipoExecucao":"Complementar","tipoExecucao_Specified":true,"dataContext":null})").size());
}

TEST(JsonWriter, PresentDateTimeIsWrittenAsItsXmlText) {
  CaixaConsultaOnLine c;
  c.DataCaixa = TXSDateTime{2024, 3, 5, 0, 0, 0, 0, {}};
  // rfind from position 0 only matches at the start, so this is a starts-with check: the present
  // date is written as text with no zone or fraction.
  EXPECT_EQ(ToJson(c).rfind(R"({"dataCaixa":"2024-03-05T00:00:00","dataTransmissao":null,)", 0), 0u);
}

}  // namespace
}  // namespace zarvo
