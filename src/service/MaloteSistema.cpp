/*
 * Turns a system name into one of two database kinds and runs that kind's queries on a given
 * connection. Cria picks the kind. Each subclass supplies the query texts and the marker update.
 * The base class opens, reads and logs them. The Generator, Marcador and TipoCodigo that
 * LeMarcadores reads feed the movement and stock queries. MoveMarcador writes a generator back,
 * and Moldura builds the empty bundle tagged with the kind's run type.
 */
#include "service/MaloteSistema.h"

#include <stdexcept>

#include "common/NumberFormat.h"
#include "service/MaloteQueries.h"

namespace zarvo {

namespace {

// Used when the kind has no quote query or the query returns no row.
constexpr int64_t kCotacaoPadrao = 10000;  // 1.0000

// The PDV database: one branch, its marker in PROPSISTEMA, amounts in the quoted currency.
class TSistemaDirorav final : public TSistemaMalote {
 public:
  using TSistemaMalote::TSistemaMalote;
  std::string ConsultaMarcadores() const override { return ConsultaK1(); }
  std::optional<std::string> ConsultaCotacao() const override { return zarvo::ConsultaCotacao(); }
  std::string ConsultaMovimentos(int32_t marcador) const override { return ConsultaM1(Filial(), marcador); }
  std::string ConsultaEstoques(const TMarcadores& m) const override { return ConsultaS1(Filial(), m.Marcador); }
  const char* TipoExecucao() const override { return "Complementar"; }

 protected:
  void PreparaMarcador(TFbQuery& q, int32_t generator) const override {
    q.SetSQL(kAtualizaMarcadorDirorav);
    q.SetParam("PRS_UAM", generator);
  }
};

// The Wear database: many companies and branches, each with its own marker in FILIAL.
class TSistemaVevivuvi final : public TSistemaMalote {
 public:
  using TSistemaMalote::TSistemaMalote;
  std::string ConsultaMarcadores() const override { return ConsultaK2(Empresa(), Filial()); }
  // Having no query makes LeCotacao keep kCotacaoPadrao without touching the database.
  std::optional<std::string> ConsultaCotacao() const override { return std::nullopt; }
  std::string ConsultaMovimentos(int32_t marcador) const override { return ConsultaM2(Empresa(), Filial(), marcador); }
  std::string ConsultaEstoques(const TMarcadores& m) const override {
    return ConsultaS2(m.TipoCodigo, Empresa(), Filial(), m.Marcador);
  }
  const char* TipoExecucao() const override { return "Integral"; }

 protected:
  // FIL_EMP and FIL_COD confine the update to this company and branch's FILIAL row.
  void PreparaMarcador(TFbQuery& q, int32_t generator) const override {
    q.SetSQL(kAtualizaMarcadorVevivuvi);
    q.SetParam("FIL_UAM", generator);
    q.SetParam("FIL_EMP", Empresa());
    q.SetParam("FIL_COD", Filial());
  }
};

}  // namespace

std::unique_ptr<TSistemaMalote> TSistemaMalote::Cria(const std::string& sistema, int empresa, int filial) {
  // The comparison is exact and case-sensitive, so "dirorav" or an empty name yields the Vevivuvi
  // kind.
  if (sistema == kSistemaDirorav) return std::make_unique<TSistemaDirorav>(empresa, filial);
  return std::make_unique<TSistemaVevivuvi>(empresa, filial);
}

TMarcadores TSistemaMalote::LeMarcadores(TFbConnection& conexao, TMaloteLog& log) const {
  TMarcadores m;
  TFbQuery q(conexao);
  q.SetSQL(ConsultaMarcadores());
  q.Open();
  // Only the first row is read; with no row the result stays all zero and nothing is logged.
  if (!q.Eof()) {
    m.Generator = q.FieldByName("GENERATOR").AsInteger();
    m.Marcador = q.FieldByName("ULTIMAATUALIZACAO").AsInteger();
    m.TipoCodigo = q.FieldByName("TIPOCODIGO").AsString();
    log.LogMalote("Filial: " + std::to_string(FFilial) + " Ultima Atualização: " + std::to_string(m.Marcador) +
                  " Generator: " + std::to_string(m.Generator));
  }
  return m;
}

int64_t TSistemaMalote::LeCotacao(TFbConnection& conexao, TMaloteLog& log) const {
  int64_t cotacao = kCotacaoPadrao;
  if (auto consulta = ConsultaCotacao()) {
    TFbQuery q(conexao);
    q.SetSQL(*consulta);
    q.Open();
    // The field is taken as already scaled by 10,000: 52500 stands for 5.25.
    if (!q.Eof()) cotacao = q.FieldByName("TBM_VLR").AsCurrency();
  }
  log.LogMalote("Cotacao: " + FormatFloatMilhar(static_cast<double>(cotacao) / 10000.0));
  // Every amount is divided by the quote: a zero quote cannot give a value to send.
  if (cotacao == 0) throw std::runtime_error("Cotação da moeda 790 é zero; nenhum valor pode ser convertido");
  return cotacao;
}

void TSistemaMalote::MoveMarcador(TFbConnection& conexao, int32_t generator, TMaloteLog& log) const {
  TFbQuery q(conexao);
  // The subclass sets both the statement and its parameters, so the base class only executes and
  // logs.
  PreparaMarcador(q, generator);
  q.ExecSQL();
  log.LogMalote("Atualizou UAM no banco para --> " + std::to_string(generator));
}

// The branch's nickname is set empty, and the run type comes from the subclass's TipoExecucao.
MaloteBusiness TSistemaMalote::Moldura(const std::string& contrato, const std::string& token) const {
  MaloteBusiness bundle;
  auto filial = std::make_shared<AzureFilial>();
  filial->contrato = contrato;
  filial->codigo = FFilial;
  filial->apelido = std::string();
  bundle.filial = filial;
  bundle.token = token;
  bundle.listaCaixa = ArrayOfCaixaConsultaOnLine2{};
  bundle.listaVenda = ArrayOfVendaConsultaOnLine{};
  bundle.listaEstoque = ArrayOfEstoqueConsultaOnline{};
  bundle.listaProduto = ArrayOfAzureProduto{};
  bundle.tipoExecucao = std::string(TipoExecucao());
  return bundle;
}

}  // namespace zarvo
