#include "service/uControllerBusiness.h"

#include <cmath>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "common/NumberFormat.h"
#include "common/Text.h"
#include "common/Zip.h"
#include "firebird/FbQuery.h"
#include "identificacao/Identificacao.h"
#include "platform/StopRequest.h"
#include "platform/TextFiles.h"
#include "service/MaloteDocumento.h"
#include "service/MaloteSistema.h"
#include "service/Principa.h"
#include "webservice/JsonWriter.h"
#include "webservice/ServicoWeb.h"
#include "webservice/WsRecords.h"

namespace zarvo {

double ConverteValor(int64_t valor, int64_t cotacao) {
  // Extended precision and the default rounding mode: halves go to the even neighbour.
  long double x = static_cast<long double>(valor) * 100.0L / static_cast<long double>(cotacao);
  // rintl rounds as nearbyintl does, without saving and restoring the FPU state for each value.
  return static_cast<double>(std::rintl(x) / 100.0L);
}

double ConverteQuantidade(int64_t quantidade) { return static_cast<double>(quantidade) / 10000.0; }

namespace {

// The Malote is deflated beside the database server's work on the same few cores: ISA-L's
// level 1 costs a twentieth of zlib's default for about a quarter more bytes. The entry's
// flags stay as the service has always received them.
constexpr TDeflateMethod kMetodoMalote{TDeflateMethod::kIsal, 1};

std::string DataIso(const TFbDateTime& d) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
  return b;
}

std::string DataBr(const TFbDateTime& d) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.Day, d.Month, d.Year);
  return b;
}

// A code held as text in the ERP ("12", "12A", empty): its decimal value or 0.
int32_t CodigoDoTexto(const TFbField& f) { return StrToIntDef(Trim(f.AsString()), 0); }

template <class T>
std::shared_ptr<T> Classificacao(const TFbField& codigo, const TFbField& nome) {
  auto c = std::make_shared<T>();
  c->codigo = CodigoDoTexto(codigo);
  c->descricao = nome.AsString();
  return c;
}

// The fields of the named columns, looked up once per pass: every row reads the same ones.
template <class T, size_t N>
std::vector<TFbField> Campos(const TFbQuery& q, const T (&tabela)[N]) {
  std::vector<TFbField> campos;
  campos.reserve(N);
  for (const auto& c : tabela) campos.push_back(q.FieldByName(c.Coluna));
  return campos;
}

// Packs the document written as base + ext into base + ".zip"; an error is logged, not passed
// on. False when no archive was made.
bool CreateZip(TMaloteLog& log, const std::string& base, const std::string& ext, TMaloteDocumento& documento) {
  try {
    std::string source = base + ext;
    TZipWriter zip(base + ".zip");
    auto mtime = std::chrono::time_point_cast<TTimePoint::duration>(
        std::chrono::file_clock::to_sys(std::filesystem::last_write_time(source)));
    auto l = ToLocal(mtime);
    TZipEntryOptions opt;
    opt.Time = {l.Year, l.Month, l.Day, l.Hour, l.Minute, l.Second};
    opt.Utf8Name = true;
    documento.GravaEntrada(zip, std::filesystem::path(source).filename().string(), opt);
    zip.Commit();
    return true;
  } catch (const std::exception& e) {
    log.LogMalote(" - Erro CreateZip -  " + std::string(e.what()));
    return false;
  }
}

struct TTransacoes {
  int64_t Proxima = 0;
  std::optional<int64_t> MaisAntiga;
};

TTransacoes LeTransacoes(TFbConnection& conexao) {
  TTransacoes t;
  TFbQuery q(conexao);
  q.SetSQL(kConsultaTransacoes);
  q.Open();
  if (!q.Eof()) {
    t.Proxima = std::stoll(q.FieldByName("PROXIMA").AsString());
    if (!q.FieldByName("MAIS_ANTIGA").IsNull()) t.MaisAntiga = std::stoll(q.FieldByName("MAIS_ANTIGA").AsString());
  }
  return t;
}

// Reads the rows' amounts and quantities as the bundle carries them.
class TConversor {
 public:
  explicit TConversor(int64_t cotacao) : FCotacao(cotacao) {}
  double Valor(const TFbField& f) const { return ConverteValor(f.AsCurrency(), FCotacao); }
  double Quantidade(const TFbField& f) const { return ConverteQuantidade(f.AsCurrency()); }
  double Le(const TFbField& f, bool quantidade) const { return quantidade ? Quantidade(f) : Valor(f); }

 private:
  int64_t FCotacao;
};

// The amount fields of a cash day: member, column, log label, in the log's order.
struct TCampoCaixa {
  double CaixaConsultaOnLine::*Membro;
  const char* Coluna;
  const char* Rotulo;
};
const TCampoCaixa kCamposCaixa[] = {
    {&CaixaConsultaOnLine::Dinheiro, "MCX_DIN", "Din: "},
    {&CaixaConsultaOnLine::Cheque, "MCX_CHQ", "Chq: "},
    {&CaixaConsultaOnLine::Cartao, "MCX_CRT", "Crt: "},
    {&CaixaConsultaOnLine::Crediario, "MCX_CRD", "Crd: "},
    {&CaixaConsultaOnLine::credShop, "MCX_CRS", "Crs: "},
    {&CaixaConsultaOnLine::folha, "MCX_FLH", "Flh: "},
    {&CaixaConsultaOnLine::boleto, "MCX_BLT", "Blt: "},
    {&CaixaConsultaOnLine::deposito, "MCX_DPT", "Dpt: "},
    {&CaixaConsultaOnLine::creditoDevolucao, "MCX_CDV", "Cdv: "},
    {&CaixaConsultaOnLine::creditoManual, "MCX_CRM", "Crm: "},
    {&CaixaConsultaOnLine::creditoTroco, "MCX_TCR", "Tcr: "},
    {&CaixaConsultaOnLine::receber, "MCX_RCB", "Rcb: "},
};

// The sales fields: member, column, and whether it is a quantity (else an amount).
struct TCampoVenda {
  double VendaConsultaOnLine::*Membro;
  const char* Coluna;
  bool Quantidade;
};
const TCampoVenda kCamposVenda[] = {
    {&VendaConsultaOnLine::quantidadeVenda, "QTDVENDA", true},
    {&VendaConsultaOnLine::quantidadeVendaConsignado, "QTDVENDACONSIGNADO", true},
    {&VendaConsultaOnLine::quantidadeDevolucao, "QTDDEVOLUCAO", true},
    {&VendaConsultaOnLine::quantidadeDevolucaoConsignado, "QTDDEVOLUCAOCONSIGNADO", true},
    {&VendaConsultaOnLine::quantidadeRemessaConsignado, "QTDREMESSACONSIGNADO", true},
    {&VendaConsultaOnLine::valorVenda, "VLRVENDA", false},
    {&VendaConsultaOnLine::valorVendaConsignado, "VLRVENDACONSIGNADO", false},
    {&VendaConsultaOnLine::valorDevolucao, "VLRDEVOLUCAO", false},
    {&VendaConsultaOnLine::valorDevolucaoConsignado, "VLRDEVOLUCAOCONSIGNADO", false},
    {&VendaConsultaOnLine::valorRemessaConsignado, "VLRREMESSACONSIGNADO", false},
};

// The stock fields: member, column, and whether it is a quantity (else an amount).
struct TCampoEstoque {
  double EstoqueConsultaOnline::*Membro;
  const char* Coluna;
  bool Quantidade;
};
const TCampoEstoque kCamposEstoque[] = {
    {&EstoqueConsultaOnline::precoCusto, "PRO_PRC", false},
    {&EstoqueConsultaOnline::precoVarejo, "PRO_VLR", false},
    {&EstoqueConsultaOnline::precoAtacado, "PRO_VLA", false},
    {&EstoqueConsultaOnline::precoPromocaoVarejo, "PRO_VPV", false},
    {&EstoqueConsultaOnline::precoPromocaoAtacado, "PRO_VPA", false},
    {&EstoqueConsultaOnline::estoque, "PRO_QTD", true},
    {&EstoqueConsultaOnline::estoqueConsignado, "QTDCONSIGNADO", true},
};

// A pass's row lines, given to the log after its count line (the count is known only once the
// rows were read). The log keeps its last kMaxLines lines, so no more wait here; a line is
// made only when it is written, as most rows' lines are dropped unread.
class TLinhasDaPassagem {
 public:
  using TLinha = std::function<std::string()>;  // holds copies of what it shows
  explicit TLinhasDaPassagem(TMaloteLog& log) : FLog(log) {}
  void Acrescenta(TLinha linha) {
    if (FLinhas.size() == TMaloteLog::kMaxLines) FLinhas.pop_front();
    FLinhas.push_back(std::move(linha));
  }
  void Grava() {
    for (auto& l : FLinhas) FLog.LogMalote(l());
    FLinhas.clear();
  }

 private:
  TMaloteLog& FLog;
  std::deque<TLinha> FLinhas;
};

// Builds the bundle from the movement and stock rows after the marker, each row written to the
// document as it is read.
class TMontaMalote {
 public:
  TMontaMalote(TMaloteLog& log, const TConversor& conversor, std::shared_ptr<AzureFilial> filial,
               TMaloteDocumento& documento)
      : FLog(log), FConv(conversor), FFilial(std::move(filial)), FDoc(documento) {}

  void Movimentos(TFbQuery& q) {
    TLinhasDaPassagem linhas(FLog);
    const TCamposMovimento campos(q);
    int total = 0;
    size_t vendas = 0;
    for (; !q.Eof(); q.Next(), ++total) {
      std::string tipo = campos.Tipo.AsString();
      if (tipo == "CAIXA") {
        FDoc.Acrescenta(TMaloteDocumento::kCaixa, Caixa(campos, linhas));
      } else if (tipo == "VENDA") {
        FDoc.Acrescenta(TMaloteDocumento::kVenda, Venda(campos, vendas, linhas));
        ++vendas;
      }
    }
    FLog.LogMalote(std::to_string(total) + " movimentos para transmitir");
    linhas.Grava();
  }

  void Estoques(TFbQuery& q) {
    TLinhasDaPassagem linhas(FLog);
    const TCamposEstoque campos(q);
    int total = 0;
    for (; !q.Eof(); q.Next(), ++total) {
      Apelido(campos.Apelido);
      auto p = std::make_shared<AzureProduto>();
      p->cor = Classificacao<AzureCor>(campos.Cor, campos.CorNome);
      p->grupo = Classificacao<AzureGrupo>(campos.Grupo, campos.GrupoNome);
      p->marca = Classificacao<AzureMarca>(campos.Marca, campos.MarcaNome);
      p->colecao = Classificacao<AzureColecao>(campos.Colecao, campos.ColecaoNome);
      p->codigo = campos.Codigo.AsInteger();
      p->codigoComposto = campos.CodigoComposto.AsString();
      p->descricao = campos.Descricao.AsString();
      p->modelo = campos.Modelo.AsString();
      EstoqueConsultaOnline e;
      e.produto = p;
      for (size_t i = 0; i < std::size(kCamposEstoque); ++i)
        e.*kCamposEstoque[i].Membro = FConv.Le(campos.Valores[i], kCamposEstoque[i].Quantidade);
      linhas.Acrescenta([codigo = *p->codigoComposto, estoque = e.estoque] {
        return "Produto " + codigo + " -> Estoque " + FormatFloatMilhar(estoque);
      });
      FDoc.Acrescenta(TMaloteDocumento::kEstoque, e);
      FDoc.Acrescenta(TMaloteDocumento::kProduto, *p);
    }
    FLog.LogMalote(std::to_string(total) + " estoques para transmitir");
    linhas.Grava();
  }

 private:
  struct TCamposMovimento {
    explicit TCamposMovimento(const TFbQuery& q)
        : Tipo(q.FieldByName("TIPO")),
          Dia(q.FieldByName("CXA_DTA")),
          Periodo(q.FieldByName("CXA_PER")),
          Produto(q.FieldByName("PRO_COD")),
          Apelido(q.FieldByName("FIL_APE")),
          Caixa(Campos(q, kCamposCaixa)),
          Venda(Campos(q, kCamposVenda)) {}
    TFbField Tipo, Dia, Periodo, Produto, Apelido;
    std::vector<TFbField> Caixa, Venda;  // in the order of kCamposCaixa and kCamposVenda
  };

  struct TCamposEstoque {
    explicit TCamposEstoque(const TFbQuery& q)
        : Apelido(q.FieldByName("FIL_APE")),
          Cor(q.FieldByName("PRO_COR")),
          CorNome(q.FieldByName("COR_NOM")),
          Grupo(q.FieldByName("PRO_GRU")),
          GrupoNome(q.FieldByName("GRU_NOM")),
          Marca(q.FieldByName("PRO_MAR")),
          MarcaNome(q.FieldByName("MAR_NOM")),
          Colecao(q.FieldByName("PRO_CLO")),
          ColecaoNome(q.FieldByName("CLO_NOM")),
          Codigo(q.FieldByName("PRO_COD")),
          CodigoComposto(q.FieldByName("PRO_CCP")),
          Descricao(q.FieldByName("PRO_NOM")),
          Modelo(q.FieldByName("PRO_MDL")),
          Valores(Campos(q, kCamposEstoque)) {}
    TFbField Apelido, Cor, CorNome, Grupo, GrupoNome, Marca, MarcaNome, Colecao, ColecaoNome, Codigo, CodigoComposto,
        Descricao, Modelo;
    std::vector<TFbField> Valores;  // in the order of kCamposEstoque
  };

  // The branch's short name follows the last row read.
  void Apelido(const TFbField& f) { FFilial->apelido = CutToWidth(f.AsString(), 15); }

  CaixaConsultaOnLine Caixa(const TCamposMovimento& campos, TLinhasDaPassagem& linhas) {
    TFbDateTime dia = campos.Dia.AsDateTime();
    CaixaConsultaOnLine c;
    c.dataCaixaJson = DataIso(dia);
    c.Periodo = campos.Periodo.AsInteger();
    for (size_t i = 0; i < std::size(kCamposCaixa); ++i) c.*kCamposCaixa[i].Membro = FConv.Valor(campos.Caixa[i]);
    Apelido(campos.Apelido);
    linhas.Acrescenta(
        [dia, periodo = c.Periodo] { return "Cxa: " + DataBr(dia) + " per: " + std::to_string(periodo); });
    for (const auto& campo : kCamposCaixa)
      linhas.Acrescenta([rotulo = campo.Rotulo, valor = c.*campo.Membro] { return rotulo + FormatFloatMilhar(valor); });
    c.Erro = std::string();
    return c;
  }

  VendaConsultaOnLine Venda(const TCamposMovimento& campos, size_t numero, TLinhasDaPassagem& linhas) {
    TFbDateTime dia = campos.Dia.AsDateTime();
    VendaConsultaOnLine v;
    v.dataCaixaJson = DataIso(dia);
    v.periodo = campos.Periodo.AsInteger();
    auto p = std::make_shared<AzureProduto>();
    p->codigo = campos.Produto.AsInteger();
    v.produto = p;
    for (size_t i = 0; i < std::size(kCamposVenda); ++i)
      v.*kCamposVenda[i].Membro = FConv.Le(campos.Venda[i], kCamposVenda[i].Quantidade);
    Apelido(campos.Apelido);
    linhas.Acrescenta([numero, dia, periodo = v.periodo, valor = v.valorVenda] {
      return "Venda " + ZeroEsquerda(static_cast<int>(numero), 4) + " Cxa: " + DataBr(dia) +
             " per: " + std::to_string(periodo) + " VlrVenda: " + FormatFloatMilhar(valor);
    });
    return v;
  }

  TMaloteLog& FLog;
  const TConversor& FConv;
  std::shared_ptr<AzureFilial> FFilial;
  TMaloteDocumento& FDoc;
};

// Writes "mMaloteBusiness.json" and its archive from the document and sends the archive; the
// web service's answer.
std::string EnviaMalote(const TMaloteAmbiente& amb, TMaloteDocumento& documento, const MaloteBusiness& moldura,
                        servicowebSoap& ws) {
  const std::string base = (amb.ProgramDir / "mMaloteBusiness").string();
  documento.GravaDocumento(moldura);
  // Last run's archive must never go out in place of this one (its rows would be marked sent).
  std::error_code ec;
  std::filesystem::remove(base + ".zip", ec);
  // Only an archive made by this run is sent, also when last run's could not be deleted.
  if (!CreateZip(amb.Log, base, ".json", documento))
    throw std::runtime_error("O arquivo " + base + ".zip desta transmissão não pôde ser criado");
  amb.Log.LogMalote("Iniciando a transmissao");
  std::string resposta = ws.SetZarvoMaloteBusinessByte(std::filesystem::path(base + ".zip"));
  amb.Log.LogMalote(resposta);
  return resposta;
}

}  // namespace

void TransmitirMalote(const TMaloteAmbiente& amb, TFbConnection& conexao, const std::string& contrato, int filial,
                      const std::string& sistema, int empresa) {
  TMaloteLog& log = amb.Log;
  const auto erp = TSistemaMalote::Cria(sistema, empresa, filial);
  log.LogMalote("Iniciando serviço de transmissão do Malote.");
  try {
    auto client = std::make_shared<TSoapClient>(DeclaracaoServico(), amb.Settings.WebServiceHost());
    client->SetTimeouts({kTimeoutMalote, kTimeoutMalote, kTimeoutMalote});
    TMarcadores m = erp->LeMarcadores(conexao, log);
    // Right after the counter: which transactions could still hold stamps below it.
    TTransacoes t = LeTransacoes(conexao);
    if (m.Generator <= m.Marcador) {
      log.LogMalote("Não há dados para transmitir nesse momento!");
    } else {
      auto ws = GetservicowebSoap(false, "", client);
      TConversor conversor(erp->LeCotacao(conexao, log));
      TMaloteDocumento documento(amb.ProgramDir / "mMaloteBusiness.json", kMetodoMalote);
      TFbQuery qMovimento(conexao), qEstoque(conexao);
      qMovimento.SetSQL(erp->ConsultaMovimentos(m.Marcador));
      qMovimento.Open();
      qEstoque.SetSQL(erp->ConsultaEstoques(m));
      qEstoque.Open();

      // The bundle's frame; its lists are written to the document row by row.
      const MaloteBusiness bundle = erp->Moldura(contrato, amb.Settings.MaloteToken());
      TMontaMalote monta(log, conversor, *bundle.filial, documento);
      monta.Movimentos(qMovimento);
      monta.Estoques(qEstoque);

      std::string resposta = EnviaMalote(amb, documento, bundle, *ws);
      if (!resposta.empty() && resposta[0] == '0') {
        const std::string chave =
            conexao.Param("DATABASE") + "|" + std::to_string(empresa) + "|" + std::to_string(filial);
        auto seguro = amb.Historico.MarcadorSeguro(chave, m.Marcador, m.Generator, t.Proxima, t.MaisAntiga);
        if (seguro < m.Generator)
          log.LogMalote("Marcador mantido em " + std::to_string(seguro) + ": a transação " +
                        std::to_string(*t.MaisAntiga) + " ainda está aberta e seus dados serão enviados depois");
        erp->MoveMarcador(conexao, static_cast<int32_t>(seguro), log);
      }
    }
  } catch (const std::exception& e) {
    log.LogMalote("Erro: " + std::string(e.what()));
  }
  log.LogMalote("Finalizando serviço de transmissão do Malote.");
  log.Grava();
}

void TFrmPrincipal::TimerCaixaTimer() { ProcessarMalotes(); }

void TFrmPrincipal::ProcessarMalotes() {
  TMaloteAmbiente amb{FMaloteLog, FProgramDir, FSettings, FNow, FHistoricoMalote};
  for (auto& row : FTblBanco.Rows()) {
    if (row.Bco_Web() != "S") continue;
    // A stop of the program sends nothing more; a transmission it cut off kept its marker.
    if (StopRequested()) return;
    try {
      FMaloteLog.LogMalote("Identificando Sistema...");
      std::string path = PathDataBase(row.Bco_Des());
      std::string server = ServerName(row.Bco_Des());
      FMaloteLog.LogMalote(path);
      FMaloteLog.LogMalote(server);
      // The path keeps its case: file names are case-sensitive here.
      TDadosBanco dados = BuscaFilial(server + ":" + path, row);
      if (dados.mPDV) {
        FMaloteLog.LogMalote("PDV Localizado");
        FMaloteLog.LogMalote(dados.mContrato);
        TransmitirMalote(amb, FConexao, dados.mContrato, dados.mFilial, kSistemaDirorav, 1);
      } else {
        FMaloteLog.LogMalote("Wear Localizado ");
        FQryPesGeral.Close();
        FQryPesGeral.SetSQL(
            "SELECT FIL_EMP,FIL_COD FROM FILIAL WHERE FIL_SBU = 'S' and FIL_EMP = 1 and FIL_SEN is null ");
        FQryPesGeral.Open();
        for (; !FQryPesGeral.Eof(); FQryPesGeral.Next()) {
          int empresa = FQryPesGeral.FieldByName("FIL_EMP").AsInteger();
          int filial = FQryPesGeral.FieldByName("FIL_COD").AsInteger();
          FMaloteLog.LogMalote("Contrato: " + dados.mContrato + " Filial: " + std::to_string(filial));
          TransmitirMalote(amb, FConexao, dados.mContrato, filial, kSistemaVevivuvi, empresa);
        }
        FQryPesGeral.Close();
      }
    } catch (const std::exception& e) {
      FMaloteLog.LogMalote("Erro: " + std::string(e.what()));
      FQryPesGeral.Close();
      FConexao.Close();
    }
  }
}

}  // namespace zarvo
