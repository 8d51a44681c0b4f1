#include "service/uControllerBusiness.h"

#include <cmath>
#include <fstream>
#include <memory>

#include "identificacao/Identificacao.h"
#include "common/NumberFormat.h"
#include "common/Text.h"
#include "common/Zip.h"
#include "firebird/FbQuery.h"
#include "platform/TextFiles.h"
#include "service/MaloteQueries.h"
#include "service/Principa.h"
#include "webservice/JsonWriter.h"
#include "webservice/ServicoWeb.h"
#include "webservice/WsRecords.h"

namespace zarvo {

double ConverteValor(int64_t valor, int64_t cotacao) {
  // Extended precision and the default rounding mode: halves go to the even neighbour.
  long double x = static_cast<long double>(valor) * 100.0L / static_cast<long double>(cotacao);
  return static_cast<double>(std::nearbyintl(x) / 100.0L);
}

double ConverteQuantidade(int64_t quantidade) { return static_cast<double>(quantidade) / 10000.0; }

namespace {

constexpr int64_t kCotacaoPadrao = 10000;  // 1.0000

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
std::shared_ptr<T> Classificacao(const TFbQuery& q, const char* codigo, const char* nome) {
  auto c = std::make_shared<T>();
  c->codigo = CodigoDoTexto(q.FieldByName(codigo));
  c->descricao = q.FieldByName(nome).AsString();
  return c;
}

// Packs base + ext into archiveBase (or base) + ".zip"; an error is logged, not passed on.
void CreateZip(TMaloteLog& log, const std::string& base, const std::string& ext, const std::string& archiveBase = "") {
  try {
    std::string source = base + ext;
    TZipWriter zip((archiveBase.empty() ? base : archiveBase) + ".zip");
    auto mtime = std::chrono::time_point_cast<TTimePoint::duration>(
        std::chrono::file_clock::to_sys(std::filesystem::last_write_time(source)));
    auto l = ToLocal(mtime);
    TZipEntryOptions opt;
    opt.Time = {l.Year, l.Month, l.Day, l.Hour, l.Minute, l.Second};
    opt.Utf8Name = true;
    zip.AddFile(source, std::filesystem::path(source).filename().string(), opt);
    zip.Commit();
  } catch (const std::exception& e) {
    log.LogMalote(" - Erro CreateZip -  " + std::string(e.what()));
  }
}

TByteDynArray LerArquivo(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + path + "\"");
  TByteDynArray bytes;
  char buf[1024];
  while (in) {
    in.read(buf, sizeof buf);
    bytes.insert(bytes.end(), buf, buf + in.gcount());
  }
  if (in.bad()) throw std::runtime_error("Cannot read file \"" + path + "\"");
  return bytes;
}

}  // namespace

void TransmitirMalote(const TMaloteAmbiente& amb, TFbConnection& conexao, const std::string& contrato, int filial,
                      const std::string& sistema, int empresa) {
  TMaloteLog& log = amb.Log;
  const bool dirorav = sistema == kSistemaDirorav;
  log.LogMalote("Iniciando serviço de transmissão do Malote.");
  MaloteBusiness bundle;
  try {
    auto client = std::make_shared<TSoapClient>(DeclaracaoServico(), amb.Settings.WebServiceHost());
    client->SetTimeouts({kTimeoutMalote, kTimeoutMalote, kTimeoutMalote});
    TFbQuery qMarcador(conexao), qMovimento(conexao), qEstoque(conexao), qAtualiza(conexao);

    int32_t generator = 0, marcador = 0;
    std::string tipoCodigo;
    qMarcador.SetSQL(dirorav ? ConsultaK1() : ConsultaK2(empresa, filial));
    qMarcador.Open();
    if (!qMarcador.Eof()) {
      generator = qMarcador.FieldByName("GENERATOR").AsInteger();
      marcador = qMarcador.FieldByName("ULTIMAATUALIZACAO").AsInteger();
      tipoCodigo = qMarcador.FieldByName("TIPOCODIGO").AsString();
      log.LogMalote("Filial: " + std::to_string(filial) + " Ultima Atualização: " + std::to_string(marcador) +
                    " Generator: " + std::to_string(generator));
    }
    qMarcador.Close();

    if (generator <= marcador) {
      log.LogMalote("Não há dados para transmitir nesse momento!");
    } else {
      auto ws = GetservicowebSoap(false, "", client);

      int64_t cotacao = kCotacaoPadrao;
      if (dirorav) {
        qMarcador.SetSQL(ConsultaCotacao());
        qMarcador.Open();
        if (!qMarcador.Eof()) cotacao = qMarcador.FieldByName("TBM_VLR").AsCurrency();
        qMarcador.Close();
      }
      log.LogMalote("Cotacao: " + FormatFloatMilhar(static_cast<double>(cotacao) / 10000.0));
      // Every amount is divided by the quote: a zero quote cannot give a value to send.
      if (cotacao == 0) throw std::runtime_error("Cotação da moeda 790 é zero; nenhum valor pode ser convertido");

      if (dirorav) {
        qMovimento.SetSQL(ConsultaM1(filial, marcador));
        qMovimento.Open();
        qEstoque.SetSQL(ConsultaS1(filial, marcador));
        qEstoque.Open();
      } else {
        qMovimento.SetSQL(ConsultaM2(empresa, filial, marcador));
        qMovimento.Open();
        qEstoque.SetSQL(ConsultaS2(tipoCodigo, empresa, filial, marcador));
        qEstoque.Open();
      }

      auto azureFilial = std::make_shared<AzureFilial>();
      azureFilial->contrato = contrato;
      azureFilial->codigo = filial;
      azureFilial->apelido = std::string();
      bundle.filial = azureFilial;
      bundle.token = amb.Settings.MaloteToken();
      bundle.tipoExecucao = std::string(dirorav ? "Complementar" : "Integral");
      auto apelido = [&](const TFbQuery& q) { azureFilial->apelido = CutToWidth(q.FieldByName("FIL_APE").AsString(), 15); };
      auto valor = [&](const TFbQuery& q, const char* campo) {
        return ConverteValor(q.FieldByName(campo).AsCurrency(), cotacao);
      };
      auto quantidade = [&](const TFbQuery& q, const char* campo) {
        return ConverteQuantidade(q.FieldByName(campo).AsCurrency());
      };

      ArrayOfCaixaConsultaOnLine2 caixas;
      ArrayOfVendaConsultaOnLine vendas;
      ArrayOfEstoqueConsultaOnline estoques;
      ArrayOfAzureProduto produtos;

      int movimentos = qMovimento.RecordCount();
      log.LogMalote(std::to_string(movimentos) + " movimentos para transmitir");
      for (; !qMovimento.Eof(); qMovimento.Next()) {
        const TFbQuery& q = qMovimento;
        std::string tipo = q.FieldByName("TIPO").AsString();
        TFbDateTime dia = q.FieldByName("CXA_DTA").AsDateTime();
        int32_t periodo = q.FieldByName("CXA_PER").AsInteger();
        if (tipo == "CAIXA") {
          auto c = std::make_shared<CaixaConsultaOnLine>();
          c->dataCaixaJson = DataIso(dia);
          c->Periodo = periodo;
          c->Dinheiro = valor(q, "MCX_DIN");
          c->Cheque = valor(q, "MCX_CHQ");
          c->Cartao = valor(q, "MCX_CRT");
          c->Crediario = valor(q, "MCX_CRD");
          c->credShop = valor(q, "MCX_CRS");
          c->folha = valor(q, "MCX_FLH");
          c->boleto = valor(q, "MCX_BLT");
          c->deposito = valor(q, "MCX_DPT");
          c->creditoDevolucao = valor(q, "MCX_CDV");
          c->creditoManual = valor(q, "MCX_CRM");
          c->creditoTroco = valor(q, "MCX_TCR");
          c->receber = valor(q, "MCX_RCB");
          apelido(q);
          log.LogMalote("Cxa: " + DataBr(dia) + " per: " + std::to_string(periodo));
          const std::pair<const char*, double> linhas[] = {
              {"Din: ", c->Dinheiro},     {"Chq: ", c->Cheque},           {"Crt: ", c->Cartao},
              {"Crd: ", c->Crediario},    {"Crs: ", c->credShop},         {"Flh: ", c->folha},
              {"Blt: ", c->boleto},       {"Dpt: ", c->deposito},         {"Cdv: ", c->creditoDevolucao},
              {"Crm: ", c->creditoManual}, {"Tcr: ", c->creditoTroco},    {"Rcb: ", c->receber}};
          for (const auto& [rotulo, v] : linhas) log.LogMalote(rotulo + FormatFloatMilhar(v));
          c->Erro = std::string();
          caixas.push_back(c);
        } else if (tipo == "VENDA") {
          auto v = std::make_shared<VendaConsultaOnLine>();
          v->dataCaixaJson = DataIso(dia);
          v->periodo = periodo;
          auto p = std::make_shared<AzureProduto>();
          p->codigo = q.FieldByName("PRO_COD").AsInteger();
          v->produto = p;
          v->quantidadeVenda = quantidade(q, "QTDVENDA");
          v->quantidadeVendaConsignado = quantidade(q, "QTDVENDACONSIGNADO");
          v->quantidadeDevolucao = quantidade(q, "QTDDEVOLUCAO");
          v->quantidadeDevolucaoConsignado = quantidade(q, "QTDDEVOLUCAOCONSIGNADO");
          v->quantidadeRemessaConsignado = quantidade(q, "QTDREMESSACONSIGNADO");
          v->valorVenda = valor(q, "VLRVENDA");
          v->valorVendaConsignado = valor(q, "VLRVENDACONSIGNADO");
          v->valorDevolucao = valor(q, "VLRDEVOLUCAO");
          v->valorDevolucaoConsignado = valor(q, "VLRDEVOLUCAOCONSIGNADO");
          v->valorRemessaConsignado = valor(q, "VLRREMESSACONSIGNADO");
          apelido(q);
          log.LogMalote("Venda " + ZeroEsquerda(static_cast<int>(vendas.size()), 4) + " Cxa: " + DataBr(dia) +
                        " per: " + std::to_string(periodo) + " VlrVenda: " + FormatFloatMilhar(v->valorVenda));
          vendas.push_back(v);
        }
      }

      int nEstoques = qEstoque.RecordCount();
      log.LogMalote(std::to_string(nEstoques) + " estoques para transmitir");
      for (; !qEstoque.Eof(); qEstoque.Next()) {
        const TFbQuery& q = qEstoque;
        apelido(q);
        auto p = std::make_shared<AzureProduto>();
        p->cor = Classificacao<AzureCor>(q, "PRO_COR", "COR_NOM");
        p->grupo = Classificacao<AzureGrupo>(q, "PRO_GRU", "GRU_NOM");
        p->marca = Classificacao<AzureMarca>(q, "PRO_MAR", "MAR_NOM");
        p->colecao = Classificacao<AzureColecao>(q, "PRO_CLO", "CLO_NOM");
        p->codigo = q.FieldByName("PRO_COD").AsInteger();
        p->codigoComposto = q.FieldByName("PRO_CCP").AsString();
        p->descricao = q.FieldByName("PRO_NOM").AsString();
        p->modelo = q.FieldByName("PRO_MDL").AsString();
        auto e = std::make_shared<EstoqueConsultaOnline>();
        e->produto = p;
        e->precoCusto = valor(q, "PRO_PRC");
        e->precoVarejo = valor(q, "PRO_VLR");
        e->precoAtacado = valor(q, "PRO_VLA");
        e->precoPromocaoVarejo = valor(q, "PRO_VPV");
        e->precoPromocaoAtacado = valor(q, "PRO_VPA");
        e->estoque = quantidade(q, "PRO_QTD");
        e->estoqueConsignado = quantidade(q, "QTDCONSIGNADO");
        log.LogMalote("Produto " + q.FieldByName("PRO_CCP").AsString() + " -> Estoque " + FormatFloatMilhar(e->estoque));
        estoques.push_back(e);
        produtos.push_back(p);
      }

      bundle.listaCaixa = std::move(caixas);
      bundle.listaVenda = std::move(vendas);
      bundle.listaEstoque = std::move(estoques);
      bundle.listaProduto = std::move(produtos);

      const std::string base = (amb.ProgramDir / "mMaloteBusiness").string();
      WriteFileAtomic(base + ".json", ToJson(bundle) + "\r\n");
      // Last run's archive must never go out in place of this one (its rows would be marked sent).
      std::error_code ec;
      std::filesystem::remove(base + ".zip", ec);
      CreateZip(log, base, ".json");
      TByteDynArray bytes = LerArquivo(base + ".zip");
      log.LogMalote("Iniciando a transmissao");
      std::string resposta = ws->SetZarvoMaloteBusinessByte(bytes);
      log.LogMalote(resposta);
      if (!resposta.empty() && resposta[0] == '0') {
        if (dirorav) {
          qAtualiza.SetSQL(kAtualizaMarcadorDirorav);
          qAtualiza.SetParam("PRS_UAM", generator);
        } else {
          qAtualiza.SetSQL(kAtualizaMarcadorVevivuvi);
          qAtualiza.SetParam("FIL_UAM", generator);
          qAtualiza.SetParam("FIL_EMP", empresa);
          qAtualiza.SetParam("FIL_COD", filial);
        }
        qAtualiza.ExecSQL();
        log.LogMalote("Atualizou UAM no banco para --> " + std::to_string(generator));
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
  TMaloteAmbiente amb{FMaloteLog, FProgramDir, FSettings, FNow};
  for (auto& row : FTblBanco.Rows()) {
    if (row.Bco_Web() != "S") continue;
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
        FQryPesGeral.SetSQL("SELECT FIL_EMP,FIL_COD FROM FILIAL WHERE FIL_SBU = 'S' and FIL_EMP = 1 and FIL_SEN is null ");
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
