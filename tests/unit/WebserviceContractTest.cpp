/*
 * Checks the web service contract tables: DeclaracaoServico with its 81 operations in a fixed
 * order, their wire parameter names and result kinds, renamed elements and array item names. It
 * also checks the two smaller SOAP 1.2 declarations, built from ranges of the service's
 * operations. Further tests cover which operations can be called given the record types the
 * program defines, and how endpoint, WSDL, namespace and SOAPAction strings are built from a host.
 * The last ones cover the text forms of xsd dateTime values and Base64.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/Base64.h"
#include "webservice/ServicoWebContract.h"
#include "webservice/WsRecords.h"

namespace zarvo {
namespace {

// Joins the parameters' wire names with commas, giving "" for an operation with none, so a whole
// signature compares as one string.
std::string WireNames(const TWsOperation& op) {
  std::string s;
  for (const auto& p : op.Params) s += (s.empty() ? "" : ",") + p.WireName;
  return s;
}

TEST(WebserviceContract, ServiceDeclarationHoldsTheOperationsInOrder) {
  const auto& ops = DeclaracaoServico().Operations;
  // The count fixes the list's length; the cases below index it by 1-based operation number, so #1
  // is ops[0].
  ASSERT_EQ(ops.size(), 81u);
  static const struct {
    int Number;
    const char* Name;
    const char* Params;
    TWsKind Result;
  } cases[] = {
      {1, "GetIP", "contrato,codfilial", TWsKind::String},
      {2, "SetIP", "contrato,ipfilial,codfilial,tipo,conexao", TWsKind::Int},
      {3, "ZarvoIP", "contrato,ipfilial,codfilial", TWsKind::Int},
      {9, "GetDescricaoVersao", "codSistema,Versao", TWsKind::String},
      {10, "SetVersao", "codSistema,versao,descricao,versaoBeta,descricaoBeta", TWsKind::Int},
      {16, "GetServicoFTP", "", TWsKind::Int},
      {23, "SetZarvoBackupValidacao",
       "Contrato,Filial,Validacao,Erro,CaminhoCompletoBanco,VersaoFB,Local,DataValidacao,TamanhoBaseDados",
       TWsKind::Int},
      {25, "SetZarvoBackupEnvioZipSistema", "Contrato,Filial,TamanhoZip,Origem,DataEnvio,Sistema", TWsKind::Int},
      {28, "GetCobranca", "Contrato", TWsKind::Array},
      {30, "SetXmlNfeCCE", "Byte,Chave,Evento", TWsKind::String},
      {33, "GetXmlNfe", "Chave", TWsKind::Base64Binary},
      {34, "teste", "", TWsKind::String},
      {35, "GetCaminhoApp", "contrato,token", TWsKind::Record},
      {58, "SetFilialMNF", "token,contrato,Filial,tipo,perc", TWsKind::Int},
      {60, "SetZarvoMaloteBusinessByte", "maloteByte", TWsKind::String},
      {73, "SetAzureSimplesNacional", "azureSimplesNacional", TWsKind::None},
      {75, "SetDataHoraMalote", "DataHoraMalote", TWsKind::Boolean},
      {81, "SetZarvoBackup", "backup", TWsKind::Int},
  };
  for (const auto& c : cases) {
    const auto& op = ops[c.Number - 1];
    EXPECT_EQ(op.Name, c.Name) << "#" << c.Number;
    EXPECT_EQ(WireNames(op), c.Params) << c.Name;
    EXPECT_EQ(op.Result.Kind, c.Result) << c.Name;
  }
  std::set<std::string> names;
  // set::insert reports false on a repeated name, so each duplicate fails once.
  for (const auto& op : ops) EXPECT_TRUE(names.insert(op.Name).second) << "duplicate " << op.Name;
}

TEST(WebserviceContract, RenamedElementsAndArrayItems) {
  const auto& d = DeclaracaoServico();
  // Params[6] is the seventh parameter; its code name Local_ differs from its wire name Local.
  const auto& local = d.Find("SetZarvoBackupValidacao")->Params[6];
  EXPECT_EQ(local.Name, "Local_");
  EXPECT_EQ(local.WireName, "Local");
  for (const char* op : {"SetXmlNfeCanc", "SetXmlNfeCCE", "SetXmlNfeDen", "SetXmlNfe"}) {
    // In these four operations the first parameter is Byte_ in code and Byte on the wire.
    EXPECT_EQ(d.Find(op)->Params[0].Name, "Byte_") << op;
    EXPECT_EQ(d.Find(op)->Params[0].WireName, "Byte") << op;
  }
  static const struct {
    const char* Op;
    int Param;  // -1: the result
    const char* Item;
  } cases[] = {
      {"SetCobranca", 0, "CobrancaZarvo"},
      {"GetCobranca", -1, "CobrancaZarvo"},
      {"GetDispositivoRepresentante", -1, "DispositivoRepresentante"},
      {"SetUsuarioConsultaOnLine", 0, "UsuarioConsultaOnLine"},
      {"SetCaixaConsultaOnLine", 0, "CaixaConsultaOnLine"},
      {"GetCaixaConsultaOnLine", -1, "CaixaConsultaOnLine"},
      {"GetContratoConsultaOnLine", -1, "ZarvoBusiness"},
      {"GetFilialEcommerce", -1, "EcommerceCrm"},
      {"GetAutorizacao", -1, "Autorizacao"},
      {"GetVendaConsultaOnLine", -1, "VendaConsultaOnLine"},
      {"GetVersaoSistema", -1, "AzureVersaoSistema"},
      {"GetListagemSistemas", -1, "AzureVersaoSistema"},
      {"GetEstoqueConsultaOnline", -1, "EstoqueConsultaOnline"},
      {"GetListaEcommerceProduto", -1, "EcommerceProdutoEstoque"},
      {"GetListaEcommerceEstoque", -1, "EcommerceProdutoEstoque"},
      {"SetAzureSimplesNacional", 0, "AzureSimplesNacional"},
      {"GetAzureSimplesNacional", -1, "AzureSimplesNacional"},
      {"GetDataHoraMalote", -1, "AzureDataHoraMalote"},
      {"GetAzureEstacaoBackup", -1, "AzureEstacaoBackup"},
  };
  for (const auto& c : cases) {
    const TWsOperation* op = d.Find(c.Op);
    ASSERT_NE(op, nullptr) << c.Op;
    const TWsType& t = c.Param < 0 ? op->Result : op->Params[c.Param].Type;
    EXPECT_EQ(t.Kind, TWsKind::Array) << c.Op;
    EXPECT_EQ(t.ItemName, c.Item) << c.Op;
  }
  // The table above is every array of the declaration.
  int arrays = 0;
  // Counts the array-typed results and parameters of all operations; equality with the table's
  // size means no array is missing from the table.
  for (const auto& op : d.Operations) {
    arrays += op.Result.Kind == TWsKind::Array;
    for (const auto& p : op.Params) arrays += p.Type.Kind == TWsKind::Array;
  }
  EXPECT_EQ(arrays, static_cast<int>(std::size(cases)));
}

TEST(WebserviceContract, ResultElementsOfSimpleTypesAreRequired) {
  static const struct {
    TWsKind Kind;
    bool Optional;
  } cases[] = {{TWsKind::String, true}, {TWsKind::Base64Binary, true}, {TWsKind::Record, true},
               {TWsKind::Array, true},  {TWsKind::Int, false},         {TWsKind::Boolean, false},
               {TWsKind::Short, false}, {TWsKind::Double, false}};
  for (const auto& c : cases) {
    TWsType t;
    t.Kind = c.Kind;
    // String, Base64, record and array results may be absent, while int, boolean, short and double
    // results must be present.
    EXPECT_EQ(t.OptionalResult(), c.Optional) << static_cast<int>(c.Kind);
  }
}

TEST(WebserviceContract, SmallerDeclarationsAndTheirDifferences) {
  auto names = [](const TWsContract& c) {
    std::string s;
    for (const auto& op : c.Operations) s += (s.empty() ? "" : ",") + op.Name;
    return s;
  };
  // range(from, to) lists DeclaracaoServico's operations from..to, each prefixed by a comma, and
  // expected drops the first comma; e.g. expected(range(1, 3) + ",SetDataBackup") gives
  // "GetIP,SetIP,ZarvoIP,SetDataBackup".
  auto range = [](int from, int to) {
    std::string s;
    for (int n = from; n <= to; ++n) s += "," + DeclaracaoServico().Operations[n - 1].Name;
    return s;
  };
  auto expected = [](std::string s) { return s.substr(1); };

  const auto& ip = DeclaracaoIP();
  EXPECT_EQ(ip.Soap, TSoapVersion::Soap12);
  // The IP declaration takes the service's operations in the same order, with SetDataBackup, which
  // the service lacks, inserted after #12.
  EXPECT_EQ(names(ip),
            expected(range(1, 3) + range(8, 12) + ",SetDataBackup" + range(13, 28) + range(32, 36) + range(41, 44)));
  EXPECT_EQ(WireNames(*ip.Find("SetDataBackup")), "contrato,codFilial,nome");
  EXPECT_EQ(ip.Find("SetDataBackup")->Params[1].Type.Kind, TWsKind::Int);
  // SetVersao keeps all five of the service's wire names here, while the config declaration below
  // keeps only three.
  EXPECT_EQ(WireNames(*ip.Find("SetVersao")), WireNames(*DeclaracaoServico().Find("SetVersao")));

  const auto& cfg = DeclaracaoConfig();
  EXPECT_EQ(cfg.Soap, TSoapVersion::Soap12);
  EXPECT_EQ(names(cfg), expected(range(1, 3) + range(8, 12) + ",SetDataBackup" + range(13, 17) + range(23, 24)));
  // The config declaration gives GetDescricaoVersao only codSistema, without the service's Versao.
  EXPECT_EQ(WireNames(*cfg.Find("GetDescricaoVersao")), "codSistema");
  EXPECT_EQ(WireNames(*cfg.Find("SetVersao")), "codSistema,versao,descricao");

  EXPECT_EQ(DeclaracaoServico().Soap, TSoapVersion::Soap11);
  // SetDataBackup exists only in the two smaller declarations, and the service alone uses SOAP
  // 1.1.
  EXPECT_EQ(DeclaracaoServico().Find("SetDataBackup"), nullptr);
}

TEST(WebserviceContract, OnlyRecordsWithKnownFieldsCanBeSent) {
  static const struct {
    const TWsContract& Decl;
    const char* Op;
    bool Callable;
  } cases[] = {
      {DeclaracaoServico(), "SetZarvoMaloteBusiness", true},
      {DeclaracaoServico(), "SetCaixaConsultaOnLine", true},
      {DeclaracaoServico(), "SetZarvoBackup", true},
      {DeclaracaoServico(), "GetDataHoraMalote", true},
      {DeclaracaoServico(), "GetCobranca", true},  // only its result is an unknown record
      {DeclaracaoServico(), "SetCobranca", false},
      {DeclaracaoServico(), "SetObjetoDispositivoRepresentante", false},
      {DeclaracaoServico(), "SetAzureSimplesNacional", false},
      {DeclaracaoServico(), "GetListagemSistemas", false},
      {DeclaracaoIP(), "SetCaixaConsultaOnLine", false},
      {DeclaracaoIP(), "ZarvoIP", true},
  };
  for (const auto& c : cases) {
    const TWsOperation* op = c.Decl.Find(c.Op);
    ASSERT_NE(op, nullptr) << c.Op;
    // An empty reason means callable; the same operation can differ between declarations, as
    // SetCaixaConsultaOnLine does in the service and the IP declaration.
    EXPECT_EQ(c.Decl.WhyNotCallable(*op).empty(), c.Callable) << c.Decl.Program << " " << c.Op;
  }
  // The declaration's known records are exactly the record types the program defines.
  std::set<std::string> typed;
// ZARVO_WS_RECORD_TYPES expands ZARVO_NAME once per record type, so typed collects each kTypeName;
// it must equal KnownRecords exactly, with nothing extra on either side.
#define ZARVO_NAME(R) typed.insert(R::kTypeName);
  ZARVO_WS_RECORD_TYPES(ZARVO_NAME)
#undef ZARVO_NAME
  EXPECT_EQ(typed, DeclaracaoServico().KnownRecords);
}

TEST(WebserviceContract, BindingConstants) {
  EXPECT_EQ(ServicoWebEndpoint("ws.example:8080"), "http://ws.example:8080/servicoweb.asmx");
  EXPECT_EQ(ServicoWebWsdl("ws.example"), "http://ws.example/servicoweb.asmx?WSDL");
  EXPECT_EQ(ServicoWebNamespace("ws.example"), "http://ws.example");
  EXPECT_EQ(SoapAction(ServicoWebNamespace("ws.example"), "GetIP"), "http://ws.example/GetIP");
  // "https://" asks for TLS; the service's namespace still names the host as it always did.
  static const struct {
    const char* Host;
    const char* Endpoint;
    const char* Namespace;
  } cases[] = {
      {"https://ws.example:8443", "https://ws.example:8443/servicoweb.asmx", "http://ws.example:8443"},
      {"https://ws.example", "https://ws.example/servicoweb.asmx", "http://ws.example"},
      {"http://ws.example", "http://ws.example/servicoweb.asmx", "http://ws.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Host);
    EXPECT_EQ(ServicoWebEndpoint(c.Host), c.Endpoint);
    EXPECT_EQ(ServicoWebNamespace(c.Host), c.Namespace);
    // ServicoWebBase is the endpoint without its "/servicoweb.asmx" tail, so other pages such as
    // BuscaIP.aspx keep its scheme and port.
    EXPECT_EQ(ServicoWebBase(c.Host) + "/BuscaIP.aspx", std::string(c.Endpoint).substr(0, std::string(c.Endpoint).find("/servicoweb")) + "/BuscaIP.aspx");
  }
}

TEST(WebserviceValues, DateTimeText) {
  static const struct {
    TXSDateTime In;
    const char* Out;
  } cases[] = {
      {{2024, 3, 5, 14, 30, 7, 0, 0}, "2024-03-05T14:30:07Z"},
      {{2024, 3, 5, 14, 30, 7, 0, {}}, "2024-03-05T14:30:07"},
      {{2024, 12, 31, 23, 59, 59, 250, -180}, "2024-12-31T23:59:59.250-03:00"},
      {{1, 1, 1, 0, 0, 0, 0, 330}, "0001-01-01T00:00:00+05:30"},
  };
  // The last field is an optional offset in minutes: 0 prints Z, empty prints no zone, -180 prints
  // -03:00 and 330 prints +05:30; the seventh field is milliseconds, which the cases print only
  // when non-zero.
  for (const auto& c : cases) EXPECT_EQ(c.In.ToXml(), c.Out) << c.Out;
  // Month 13 is rejected when the text is built, not when the value is made.
  EXPECT_THROW((TXSDateTime{2024, 13, 1, 0, 0, 0, 0, {}}.ToXml()), std::invalid_argument);
  // The local wall clock, marked as UTC without conversion.
  EXPECT_EQ(TXSDateTime::LocalAsUtc(FromLocal(2024, 3, 5, 14, 30, 7)).ToXml(), "2024-03-05T14:30:07Z");
}

TEST(WebserviceValues, Base64) {
  static const struct {
    std::string Bytes;
    const char* Text;
  } cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {std::string("\0\xff", 2), "AP8="}};
  for (const auto& c : cases) {
    // Each case round-trips: encoding gives the text and decoding gives the bytes back, including
    // a NUL and a 0xFF byte.
    EXPECT_EQ(Base64Encode(c.Bytes), c.Text) << c.Text;
    EXPECT_EQ(Base64Decode(c.Text), c.Bytes) << c.Text;
  }
  // Line breaks and blanks inside the text are skipped when decoding.
  EXPECT_EQ(Base64Decode("YW\r\nJj "), "abc");
  // Short padding, a character outside the alphabet, data after padding, and padding at the start
  // each throw.
  for (const char* bad : {"YQ=", "Y*==", "YQ==YQ==", "=QQQ"})
    EXPECT_THROW(Base64Decode(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace zarvo
