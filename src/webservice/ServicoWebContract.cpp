/*
 * Declares the operations of the backup web service and derives from them the tables of three
 * declarations, along with the URLs and names that depend on the host. OperacoesServico lists
 * every operation with its parameters and result type, built with the small type makers; Selecao
 * copies chosen entries by their number and Faixas turns inclusive ranges into those numbers. Each
 * Declaracao function builds its contract once, on its first call, and hands out a reference to
 * that one static object. Find and WhyNotCallable search a contract's operations and check its
 * record parameters against the records it knows.
 */
#include "webservice/ServicoWebContract.h"

// The description's fixed texts and tables keep their own layout.
// clang-format off
namespace zarvo {

namespace {

// A type with only its kind set; the name fields stay empty.
TWsType Simple(TWsKind kind) {
  TWsType t;
  t.Kind = kind;
  return t;
}
// One shared value per simple kind; kNone is the result of an operation without one, such as
// SetAzureSimplesNacional.
const TWsType kNone = Simple(TWsKind::None);
const TWsType kStr = Simple(TWsKind::String);
const TWsType kShort = Simple(TWsKind::Short);
const TWsType kInt = Simple(TWsKind::Int);
const TWsType kDbl = Simple(TWsKind::Double);
const TWsType kBool = Simple(TWsKind::Boolean);
const TWsType kDT = Simple(TWsKind::DateTime);
const TWsType kB64 = Simple(TWsKind::Base64Binary);

// A record type names its record and leaves the item type and item name empty; WhyNotCallable
// reads the record from that name.
TWsType Rec(const char* name) { return {TWsKind::Record, name, "", ""}; }
// An array of records on the wire: type "ArrayOf" + item type, items named itemName.
TWsType Arr(const char* itemType, const char* itemName) {
  // Arr("CobrancaZarvo", "CobrancaZarvo") gives the type name "ArrayOfCobrancaZarvo", while the
  // item type stays "CobrancaZarvo" for the record check.
  return {TWsKind::Array, std::string("ArrayOf") + itemType, itemType, itemName};
}
// The declared name and the wire name are the same here.
TWsParam P(const char* name, TWsType t) { return {name, name, std::move(t)}; }
// A parameter whose declared name carries a trailing "_" that the wire name does not.
TWsParam P_(const char* wireName, TWsType t) { return {std::string(wireName) + "_", wireName, std::move(t)}; }

// The backup service's declaration, in declaration order (numbered as in the contract).
std::vector<TWsOperation> OperacoesServico() {
  // Position n - 1 holds operation number n, which Selecao relies on: number 60 is element 59,
  // SetZarvoMaloteBusinessByte.
  return {
      /*  1 */ {"GetIP", {P("contrato", kStr), P("codfilial", kShort)}, kStr},
      /*  2 */ {"SetIP", {P("contrato", kStr), P("ipfilial", kStr), P("codfilial", kShort), P("tipo", kShort), P("conexao", kStr)}, kInt},
      /*  3 */ {"ZarvoIP", {P("contrato", kStr), P("ipfilial", kStr), P("codfilial", kShort)}, kInt},
      /*  4 */ {"GetServicoEcommerce", {P("contrato", kStr)}, kStr},
      /*  5 */ {"SetServicoEcommerce", {P("contrato", kStr), P("statusservico", kStr)}, kInt},
      /*  6 */ {"GetServicoStore", {P("contrato", kStr), P("codfilial", kStr)}, kStr},
      /*  7 */ {"SetServicoStore", {P("contrato", kStr), P("codfilial", kStr), P("statusservico", kStr)}, kInt},
      /*  8 */ {"GetDescricao", {P("codSistema", kStr)}, kStr},
      /*  9 */ {"GetDescricaoVersao", {P("codSistema", kStr), P("Versao", kStr)}, kStr},
      /* 10 */ {"SetVersao", {P("codSistema", kInt), P("versao", kStr), P("descricao", kStr), P("versaoBeta", kStr), P("descricaoBeta", kStr)}, kInt},
      /* 11 */ {"GetListaAtualizados", {P("codSistema", kShort)}, kStr},
      /* 12 */ {"SetListaVersaoMinimaContratos", {P("contrato", kStr), P("sistema", kShort), P("versao", kStr)}, kInt},
      /* 13 */ {"CadastraContrato", {P("contrato", kStr), P("razao", kStr), P("apelido", kStr), P("email", kStr), P("CpfCnpj", kStr)}, kInt},
      /* 14 */ {"GetListaTodosClientes", {P("codSistema", kShort)}, kStr},
      /* 15 */ {"SetServidorFTP", {P("sevicoftp", kInt), P("Host", kStr), P("Usuario", kStr), P("UsuarioNFE", kStr), P("Senha", kStr), P("Detalhar", kStr)}, kInt},
      /* 16 */ {"GetServicoFTP", {}, kInt},
      /* 17 */ {"GetServidorFTP", {}, kStr},
      /* 18 */ {"SetServicoDados", {P("Servico", kInt), P("Contrato", kStr)}, kInt},
      /* 19 */ {"SetServidorDados", {P("servico", kInt), P("Host", kStr), P("Usuario", kStr), P("UsuarioNFE", kStr), P("Senha", kStr), P("Detalhar", kStr)}, kInt},
      /* 20 */ {"GetServidorDados", {P("Contrato", kStr)}, kStr},
      /* 21 */ {"GetListaServidorDados", {}, kStr},
      /* 22 */ {"GetListaServicoDados", {}, kStr},
      /* 23 */ {"SetZarvoBackupValidacao", {P("Contrato", kStr), P("Filial", kInt), P("Validacao", kInt), P("Erro", kStr), P("CaminhoCompletoBanco", kStr), P("VersaoFB", kStr), P_("Local", kStr), P("DataValidacao", kDT), P("TamanhoBaseDados", kInt)}, kInt},
      /* 24 */ {"SetZarvoBackupEnvioZip", {P("Contrato", kStr), P("Filial", kInt), P("TamanhoZip", kInt), P("Origem", kStr), P("DataEnvio", kDT)}, kInt},
      /* 25 */ {"SetZarvoBackupEnvioZipSistema", {P("Contrato", kStr), P("Filial", kInt), P("TamanhoZip", kInt), P("Origem", kStr), P("DataEnvio", kDT), P("Sistema", kInt)}, kInt},
      /* 26 */ {"GetListaBackup", {P("Contrato", kStr), P("Sistema", kInt), P("VersaoFB", kStr), P("Validacao", kInt), P("Dias", kInt)}, kStr},
      /* 27 */ {"SetCobranca", {P("Boletos", Arr("CobrancaZarvo", "CobrancaZarvo"))}, kStr},
      /* 28 */ {"GetCobranca", {P("Contrato", kStr)}, Arr("CobrancaZarvo", "CobrancaZarvo")},
      /* 29 */ {"SetXmlNfeCanc", {P_("Byte", kB64), P("Chave", kStr)}, kStr},
      /* 30 */ {"SetXmlNfeCCE", {P_("Byte", kB64), P("Chave", kStr), P("Evento", kInt)}, kStr},
      /* 31 */ {"SetXmlNfeDen", {P_("Byte", kB64), P("Chave", kStr)}, kStr},
      /* 32 */ {"SetXmlNfe", {P_("Byte", kB64), P("Chave", kStr)}, kStr},
      /* 33 */ {"GetXmlNfe", {P("Chave", kStr)}, kB64},
      /* 34 */ {"teste", {}, kStr},
      /* 35 */ {"GetCaminhoApp", {P("contrato", kStr), P("token", kStr)}, Rec("ZarvoMobile")},
      /* 36 */ {"SetCaminhoApp", {P("token", kStr), P("contrato", kStr), P("caminho", kStr), P("porta", kInt)}, kInt},
      /* 37 */ {"SetDispositivoRepresentante", {P("token", kStr), P("contrato", kStr), P("usuario", kInt), P("versaoUsuario", kStr)}, Rec("DispositivoRepresentante")},
      /* 38 */ {"SetQuantidadeDispositivoRepresentante", {P("token", kStr), P("contrato", kStr), P("quantidade", kInt)}, kInt},
      /* 39 */ {"SetSituacaoDispositivoRepresentante", {P("token", kStr), P("contrato", kStr), P("situacao", kStr), P("usuario", kInt)}, kInt},
      /* 40 */ {"GetDispositivoRepresentante", {P("token", kStr), P("contrato", kStr)}, Arr("DispositivoRepresentante", "DispositivoRepresentante")},
      /* 41 */ {"SetUsuarioConsultaOnLine", {P("Usuarios", Arr("UsuarioConsultaOnLine", "UsuarioConsultaOnLine"))}, kStr},
      /* 42 */ {"GetUsuarioConsultaOnLine", {P("token", kStr), P("contrato", kStr), P("usuario", kInt), P("senha", kStr)}, Rec("UsuarioConsultaOnLine")},
      /* 43 */ {"SetCaixaConsultaOnLine", {P("Caixas", Arr("CaixaConsultaOnLine", "CaixaConsultaOnLine"))}, kStr},
      /* 44 */ {"GetCaixaConsultaOnLine", {P("token", kStr), P("contrato", kStr), P("usuario", kInt), P("inicial", kDT), P("final", kDT)}, Arr("CaixaConsultaOnLine", "CaixaConsultaOnLine")},
      /* 45 */ {"SetContratoConsultaOnLine", {P("token", kStr), P("contrato", kStr), P("caixa", kStr), P("venda", kStr), P("estoque", kStr), P("produto", kStr)}, kInt},
      /* 46 */ {"GetContratoConsultaOnLine", {P("token", kStr), P("contrato", kStr)}, Arr("ZarvoBusiness", "ZarvoBusiness")},
      /* 47 */ {"SetObjetoDispositivoRepresentante", {P("obj", Rec("DispositivoRepresentante"))}, Rec("DispositivoRepresentante")},
      /* 48 */ {"SetFilialEcommerce", {P("contrato", kStr), P("Filial", kShort)}, kInt},
      /* 49 */ {"SetFilialEcommercePlataforma", {P("contrato", kStr), P("Filial", kShort), P("Plataforma", kShort)}, kInt},
      /* 50 */ {"GetFilialEcommerce", {P("token", kStr), P("contrato", kStr), P("Plataforma", kStr)}, Arr("EcommerceCrm", "EcommerceCrm")},
      /* 51 */ {"SetEcommerce", {P("ecommerce", Rec("Ecommerce"))}, kInt},
      /* 52 */ {"GetAutorizacao", {P("autorizacao", Rec("Autorizacao"))}, Arr("Autorizacao", "Autorizacao")},
      /* 53 */ {"SetAutorizacao", {P("autorizacao", Rec("Autorizacao"))}, Rec("Autorizacao")},
      /* 54 */ {"GetEmpresaZarvoRFID", {P("documento", kStr), P("contrato", kStr), P("token", kStr)}, Rec("ZarvoRFID")},
      /* 55 */ {"SetZarvoMaloteBusiness", {P("malote", Rec("MaloteBusiness"))}, kStr},
      /* 56 */ {"GetZarvoFiltroSelecao", {P("filtros", Rec("AzureFiltroSelecao"))}, Rec("AzureFiltroSelecao")},
      /* 57 */ {"GetVendaConsultaOnLine", {P("filtros", Rec("AzureFiltroSelecao")), P("inicial", kDT), P("final", kDT)}, Arr("VendaConsultaOnLine", "VendaConsultaOnLine")},
      /* 58 */ {"SetFilialMNF", {P("token", kStr), P("contrato", kStr), P("Filial", kShort), P("tipo", kShort), P("perc", kDbl)}, kInt},
      /* 59 */ {"GetDashboardConsultaOnline", {P("filtros", Rec("AzureFiltroSelecao"))}, Rec("DashboardConsultaOnline")},
      /* 60 */ {"SetZarvoMaloteBusinessByte", {P("maloteByte", kB64)}, kStr},
      /* 61 */ {"SetVersaoSistema", {P("versao", Rec("AzureVersaoSistema"))}, Rec("AzureVersaoSistema")},
      /* 62 */ {"GetVersaoSistema", {P("versao", Rec("AzureVersaoSistema"))}, Arr("AzureVersaoSistema", "AzureVersaoSistema")},
      /* 63 */ {"RemoveVersaoSistema", {P("versao", Rec("AzureVersaoSistema"))}, kInt},
      /* 64 */ {"RemoveSistemaFilial", {P("token", kStr), P("contrato", kStr), P("codfilial", kShort), P("sistema", kShort)}, kInt},
      /* 65 */ {"GetEstoqueConsultaOnline", {P("filtros", Rec("AzureFiltroSelecao")), P("posicaoEstoque", kStr), P("selectTop", kInt)}, Arr("EstoqueConsultaOnline", "EstoqueConsultaOnline")},
      /* 66 */ {"SetZarvoMaloteEcommerce", {P("malote", Rec("MaloteEcommerce"))}, kStr},
      /* 67 */ {"SetZarvoMaloteEcommerceByte", {P("maloteByte", kB64)}, kStr},
      /* 68 */ {"GetListaEcommerceProduto", {P("token", kStr), P("contrato", kStr), P("ecommerce", kInt), P("codigoInclusao", kInt)}, Arr("EcommerceProdutoEstoque", "EcommerceProdutoEstoque")},
      /* 69 */ {"GetListaEcommerceEstoque", {P("token", kStr), P("contrato", kStr), P("filiais", kStr), P("ecommerce", kInt), P("codigoAtualizacao", kInt)}, Arr("EcommerceProdutoEstoque", "EcommerceProdutoEstoque")},
      /* 70 */ {"GetVersaoVeviVuvi", {P("token", kStr), P("contrato", kStr)}, kStr},
      /* 71 */ {"GetHorarioVerao", {P("token", kStr)}, Rec("AzureHorarioVerao")},
      /* 72 */ {"SetHorarioVerao", {P("horarios", Rec("AzureHorarioVerao"))}, kInt},
      /* 73 */ {"SetAzureSimplesNacional", {P("azureSimplesNacional", Arr("AzureSimplesNacional", "AzureSimplesNacional"))}, kNone},
      /* 74 */ {"GetAzureSimplesNacional", {P("token", kStr)}, Arr("AzureSimplesNacional", "AzureSimplesNacional")},
      /* 75 */ {"SetDataHoraMalote", {P("DataHoraMalote", Rec("AzureDataHoraMalote"))}, kBool},
      /* 76 */ {"GetDataHoraMalote", {P("DataHoraMalote", Rec("AzureDataHoraMalote"))}, Arr("AzureDataHoraMalote", "AzureDataHoraMalote")},
      /* 77 */ {"SetAzureEstacaoBackup", {P("parametro", Rec("AzureEstacaoBackup"))}, Rec("AzureEstacaoBackup")},
      /* 78 */ {"GetAzureEstacaoBackup", {P("parametro", Rec("AzureEstacaoBackup"))}, Arr("AzureEstacaoBackup", "AzureEstacaoBackup")},
      /* 79 */ {"GetListagemSistemas", {P("parametro", Rec("AzureVersaoSistema"))}, Arr("AzureVersaoSistema", "AzureVersaoSistema")},
      /* 80 */ {"SetAzureEstacaoLog", {P("parametro", Rec("AzureEstacaoLog"))}, kStr},
      /* 81 */ {"SetZarvoBackup", {P("backup", Rec("AzureZarvoBackup"))}, kInt},
  };
}

// Operations 1..n of the service's declaration; SetDataBackup is marked 0.
std::vector<TWsOperation> Selecao(const std::vector<int>& numbers) {
  // Built on the first call and kept; every selection copies from it, so later edits to a
  // selection leave it unchanged.
  static const std::vector<TWsOperation> all = OperacoesServico();
  std::vector<TWsOperation> ops;
  // Numbers are taken in the order given, so the 0 in a range list decides where SetDataBackup
  // sits.
  for (int n : numbers) {
    if (n == 0)
      ops.push_back({"SetDataBackup", {P("contrato", kStr), P("codFilial", kInt), P("nome", kStr)}, kInt});
    else
      ops.push_back(all.at(n - 1));
  }
  return ops;
}

// Ranges are inclusive and kept in order: {{1, 3}, {0, 0}} gives 1, 2, 3, 0; a range with from
// above to adds nothing.
std::vector<int> Faixas(std::initializer_list<std::pair<int, int>> ranges) {
  std::vector<int> v;
  for (auto [from, to] : ranges)
    for (int n = from; n <= to; ++n) v.push_back(n);
  return v;
}

}  // namespace

bool TWsType::OptionalResult() const {
  // True for the String, Base64Binary, Record and Array kinds; the None, numeric, Boolean and
  // DateTime kinds give false.
  return Kind == TWsKind::String || Kind == TWsKind::Base64Binary || Kind == TWsKind::Record || Kind == TWsKind::Array;
}

// Linear search by exact, case-sensitive name; the first match is returned and an unknown name
// gives nullptr.
const TWsOperation* TWsContract::Find(std::string_view operation) const {
  for (const auto& op : Operations)
    if (op.Name == operation) return &op;
  return nullptr;
}

// An empty string means callable; otherwise the first parameter whose record, or whose array's
// item record, is missing from KnownRecords names the reason.
std::string TWsContract::WhyNotCallable(const TWsOperation& op) const {
  for (const auto& p : op.Params) {
    const std::string* record = nullptr;
    if (p.Type.Kind == TWsKind::Record) record = &p.Type.Name;
    if (p.Type.Kind == TWsKind::Array) record = &p.Type.ItemType;
    // In the service declaration SetCobranca fails here: its Boletos array holds CobrancaZarvo,
    // which is not among the known records. Only parameters are checked, never the result type.
    if (record && !KnownRecords.count(*record))
      return "Operation " + op.Name + " cannot be called: the fields of record " + *record + " (parameter " +
             p.WireName + ") are not known";
  }
  return {};
}

const TWsContract& DeclaracaoServico() {
  // The names given after the operations are the records whose fields are known; the object is
  // built on the first call only.
  static const TWsContract c{
      "ZarvoBackupService",
      TSoapVersion::Soap11,
      OperacoesServico(),
      {"MaloteBusiness", "AzureFilial", "CaixaConsultaOnLine", "VendaConsultaOnLine", "EstoqueConsultaOnline",
       "AzureProduto", "AzureCor", "AzureGrupo", "AzureMarca", "AzureColecao", "AzureDataHoraMalote",
       "AzureZarvoBackup", "AzureEstacaoBackup", "AzureEstacaoLog"},
  };
  return c;
}

const TWsContract& DeclaracaoIP() {
  // The IP service's copy declares only records it never uses; none of them is sent here.
  static const TWsContract c{
      "ZarvoIPService",
      TSoapVersion::Soap12,
      Selecao(Faixas({{1, 3}, {8, 12}, {0, 0}, {13, 28}, {32, 36}, {41, 44}})),
      {},
  };
  return c;
}

const TWsContract& DeclaracaoConfig() {
  // Built by a lambda so the parameter lists can be cut before the object becomes const.
  static const TWsContract c = [] {
    // Ranges 1-3, 8-12, SetDataBackup, 13-17 and 23-24 give 16 operations.
    TWsContract d{"ZarvoBackupConfig", TSoapVersion::Soap12, Selecao(Faixas({{1, 3}, {8, 12}, {0, 0}, {13, 17}, {23, 24}})), {}};
    for (auto& op : d.Operations) {
      // resize only shortens here, on copies made by Selecao, so the service declaration keeps
      // every parameter.
      if (op.Name == "GetDescricaoVersao") op.Params.resize(1);  // codSistema only
      if (op.Name == "SetVersao") op.Params.resize(3);           // codSistema, versao, descricao
    }
    return d;
  }();
  return c;
}

namespace {
// "https://host[:port]" asks for TLS (the token and the Malote then never travel in clear); a
// bare "host[:port]" is plain HTTP, as the service has always been reached.
bool ComTls(const std::string& host) { return host.rfind("https://", 0) == 0; }
std::string SemEsquema(const std::string& host) {
  if (ComTls(host)) return host.substr(8);
  if (host.rfind("http://", 0) == 0) return host.substr(7);
  return host;
}
}  // namespace

std::string ServicoWebBase(const std::string& host) {
  return std::string(ComTls(host) ? "https://" : "http://") + SemEsquema(host);
}
std::string ServicoWebEndpoint(const std::string& host) { return ServicoWebBase(host) + "/servicoweb.asmx"; }
std::string ServicoWebNamespace(const std::string& host) {
  // The service's namespace names the host, whatever the transport.
  std::string ns = "http://" + SemEsquema(host);
  while (ns.size() > 7 && ns.back() == '/') ns.pop_back();
  return ns;
}
std::string ServicoWebWsdl(const std::string& host) { return ServicoWebEndpoint(host) + "?WSDL"; }
std::string SoapAction(const std::string& ns, const std::string& operation) { return ns + "/" + operation; }

}  // namespace zarvo
// clang-format on
