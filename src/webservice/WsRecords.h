// The records of the web-service contract that the backup service fills (the Malote) and the
// four others whose fields the contract gives. Plain values: optional fields carry their
// "specified" flag; nested records and list elements are held by shared pointers, so a product
// that sits in a stock element and in listaProduto is one object, released once with its last
// holder. Each record lists its fields in contract order through Describe(), which the JSON
// writer and the SOAP path both walk. Not thread-safe; build and read on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webservice/WsValue.h"
#include "webservice/XsDateTime.h"

namespace zarvo {

// An optional field. Assigning stores the value and sets the flag, also for an empty text or
// an absent (null) object; a field never assigned keeps the flag false.
template <class T>
class TOpt {
 public:
  // Starts unassigned: the value is value-initialized and the flag is false.
  TOpt() = default;
  // Any assignment sets the flag, even of an empty text, a null pointer or an empty list, so
  // ToWsValue sends that field instead of leaving it out.
  TOpt& operator=(T v) {
    FValue = std::move(v);
    FSpecified = true;
    return *this;
  }
  // Returns the stored value even when unassigned, which is then an empty string, a null pointer
  // or an empty list; only Specified() tells the two states apart.
  const T& Value() const { return FValue; }
  const T& operator*() const { return FValue; }
  const T* operator->() const { return &FValue; }
  bool Specified() const { return FSpecified; }

 private:
  // Value-initialized, so reading an unassigned field gives a defined empty value rather than
  // garbage.
  T FValue{};
  bool FSpecified = false;
};

// Shared pointers let one object sit in several lists; a null entry is allowed and is sent as a
// nil item.
template <class R>
using TList = std::vector<std::shared_ptr<R>>;

// AzureCor, AzureGrupo, AzureMarca and AzureColecao share this shape.
struct TCodigoDescricao {
  // Plain numeric fields have no specified flag, so they are always sent; a default record sends
  // codigo as 0.
  int32_t codigo = 0;
  TOpt<std::string> descricao;
  // Describe is templated on the visitor, which needs a Field overload for each field type used
  // here, plus (name, list, itemName) for lists.
  template <class V>
  void Describe(V& v) const {
    v.Field("codigo", codigo);
    v.Field("descricao", descricao);
  }
};
// The four derived records inherit Describe, but Convert is instantiated per derived type, so each
// one is sent under its own kTypeName.
struct AzureCor : TCodigoDescricao {
  static constexpr const char* kTypeName = "AzureCor";
};
struct AzureGrupo : TCodigoDescricao {
  static constexpr const char* kTypeName = "AzureGrupo";
};
struct AzureMarca : TCodigoDescricao {
  static constexpr const char* kTypeName = "AzureMarca";
};
struct AzureColecao : TCodigoDescricao {
  static constexpr const char* kTypeName = "AzureColecao";
};

struct AzureFilial {
  static constexpr const char* kTypeName = "AzureFilial";
  int32_t codigo = 0;
  TOpt<std::string> contrato;
  TOpt<std::string> apelido;
  template <class V>
  void Describe(V& v) const {
    v.Field("codigo", codigo);
    v.Field("contrato", contrato);
    v.Field("apelido", apelido);
  }
};

// Describe's order is the element order of the request; reordering its calls reorders the SOAP
// fields.
struct AzureProduto {
  static constexpr const char* kTypeName = "AzureProduto";
  int32_t codigo = 0;
  TOpt<std::string> codigoComposto;
  TOpt<std::string> descricao;
  TOpt<std::string> modelo;
  // Nested records are shared objects in an optional wrapper, so a field can be unassigned,
  // assigned null or assigned an object; the first two are both left out.
  TOpt<std::shared_ptr<AzureCor>> cor;
  TOpt<std::shared_ptr<AzureGrupo>> grupo;
  TOpt<std::shared_ptr<AzureMarca>> marca;
  TOpt<std::shared_ptr<AzureColecao>> colecao;
  template <class V>
  void Describe(V& v) const {
    v.Field("codigo", codigo);
    v.Field("codigoComposto", codigoComposto);
    v.Field("descricao", descricao);
    v.Field("modelo", modelo);
    v.Field("cor", cor);
    v.Field("grupo", grupo);
    v.Field("marca", marca);
    v.Field("colecao", colecao);
  }
};

// One cash-register day and period.
struct CaixaConsultaOnLine {
  static constexpr const char* kTypeName = "CaixaConsultaOnLine";
  // Date-times use std::optional rather than TOpt: there is no assigned-but-empty state, and an
  // unset value is left out.
  std::optional<TXSDateTime> DataCaixa;
  std::optional<TXSDateTime> DataTransmissao;
  TOpt<std::string> dataCaixaJson;
  // Amounts are always sent, so an unfilled record sends 0 for each of them.
  double credShop = 0;
  double folha = 0;
  double boleto = 0;
  double deposito = 0;
  double creditoDevolucao = 0;
  double creditoManual = 0;
  double creditoTroco = 0;
  double receber = 0;
  TOpt<std::string> Token;
  TOpt<std::string> Contrato;
  int32_t Filial = 0;
  int32_t Periodo = 0;
  double Dinheiro = 0;
  double Cheque = 0;
  double Cartao = 0;
  double Crediario = 0;
  TOpt<std::string> Erro;
  TOpt<std::string> Apelido;
  template <class V>
  void Describe(V& v) const {
    v.Field("DataCaixa", DataCaixa);
    v.Field("DataTransmissao", DataTransmissao);
    v.Field("dataCaixaJson", dataCaixaJson);
    v.Field("credShop", credShop);
    v.Field("folha", folha);
    v.Field("boleto", boleto);
    v.Field("deposito", deposito);
    v.Field("creditoDevolucao", creditoDevolucao);
    v.Field("creditoManual", creditoManual);
    v.Field("creditoTroco", creditoTroco);
    v.Field("receber", receber);
    v.Field("Token", Token);
    v.Field("Contrato", Contrato);
    v.Field("Filial", Filial);
    v.Field("Periodo", Periodo);
    v.Field("Dinheiro", Dinheiro);
    v.Field("Cheque", Cheque);
    v.Field("Cartao", Cartao);
    v.Field("Crediario", Crediario);
    v.Field("Erro", Erro);
    v.Field("Apelido", Apelido);
  }
};

// Sales of one product on one cash day and period.
struct VendaConsultaOnLine {
  static constexpr const char* kTypeName = "VendaConsultaOnLine";
  std::optional<TXSDateTime> dataCaixa;
  TOpt<std::string> dataCaixaJson;
  int32_t periodo = 0;
  // The product may be the same object held in MaloteBusiness.listaProduto; changing it here
  // changes it there too.
  TOpt<std::shared_ptr<AzureProduto>> produto;
  double quantidadeVenda = 0;
  double quantidadeVendaConsignado = 0;
  double quantidadeDevolucao = 0;
  double quantidadeDevolucaoConsignado = 0;
  double quantidadeRemessaConsignado = 0;
  double valorVenda = 0;
  double valorVendaConsignado = 0;
  double valorDevolucao = 0;
  double valorDevolucaoConsignado = 0;
  double valorRemessaConsignado = 0;
  TOpt<std::shared_ptr<AzureFilial>> filial;
  template <class V>
  void Describe(V& v) const {
    v.Field("dataCaixa", dataCaixa);
    v.Field("dataCaixaJson", dataCaixaJson);
    v.Field("periodo", periodo);
    v.Field("produto", produto);
    v.Field("quantidadeVenda", quantidadeVenda);
    v.Field("quantidadeVendaConsignado", quantidadeVendaConsignado);
    v.Field("quantidadeDevolucao", quantidadeDevolucao);
    v.Field("quantidadeDevolucaoConsignado", quantidadeDevolucaoConsignado);
    v.Field("quantidadeRemessaConsignado", quantidadeRemessaConsignado);
    v.Field("valorVenda", valorVenda);
    v.Field("valorVendaConsignado", valorVendaConsignado);
    v.Field("valorDevolucao", valorDevolucao);
    v.Field("valorDevolucaoConsignado", valorDevolucaoConsignado);
    v.Field("valorRemessaConsignado", valorRemessaConsignado);
    v.Field("filial", filial);
  }
};

// Stock and prices of one product.
struct EstoqueConsultaOnline {
  static constexpr const char* kTypeName = "EstoqueConsultaOnline";
  TOpt<std::shared_ptr<AzureFilial>> filial;
  TOpt<std::shared_ptr<AzureProduto>> produto;
  double precoCusto = 0;
  double precoVarejo = 0;
  double precoAtacado = 0;
  double precoPromocaoVarejo = 0;
  double precoPromocaoAtacado = 0;
  double estoque = 0;
  double estoqueConsignado = 0;
  template <class V>
  void Describe(V& v) const {
    v.Field("filial", filial);
    v.Field("produto", produto);
    v.Field("precoCusto", precoCusto);
    v.Field("precoVarejo", precoVarejo);
    v.Field("precoAtacado", precoAtacado);
    v.Field("precoPromocaoVarejo", precoPromocaoVarejo);
    v.Field("precoPromocaoAtacado", precoPromocaoAtacado);
    v.Field("estoque", estoque);
    v.Field("estoqueConsignado", estoqueConsignado);
  }
};

using ArrayOfCaixaConsultaOnLine2 = TList<CaixaConsultaOnLine>;
using ArrayOfVendaConsultaOnLine = TList<VendaConsultaOnLine>;
using ArrayOfEstoqueConsultaOnline = TList<EstoqueConsultaOnline>;
using ArrayOfAzureProduto = TList<AzureProduto>;

// The Malote bundle.
struct MaloteBusiness {
  static constexpr const char* kTypeName = "MaloteBusiness";
  TOpt<std::string> token;
  TOpt<std::shared_ptr<AzureFilial>> filial;
  // An unassigned list is left out, while an assigned empty list is sent as an empty element, e.g.
  // <listaCaixa></listaCaixa>.
  TOpt<ArrayOfCaixaConsultaOnLine2> listaCaixa;
  TOpt<ArrayOfVendaConsultaOnLine> listaVenda;
  TOpt<ArrayOfEstoqueConsultaOnline> listaEstoque;
  TOpt<ArrayOfAzureProduto> listaProduto;
  TOpt<std::string> tipoExecucao;
  template <class V>
  void Describe(V& v) const {
    v.Field("token", token);
    v.Field("filial", filial);
    // The third argument is the item element name; without it the writer refuses an array nested
    // in a record.
    v.Field("listaCaixa", listaCaixa, "CaixaConsultaOnLine");
    v.Field("listaVenda", listaVenda, "VendaConsultaOnLine");
    v.Field("listaEstoque", listaEstoque, "EstoqueConsultaOnline");
    v.Field("listaProduto", listaProduto, "AzureProduto");
    v.Field("tipoExecucao", tipoExecucao);
  }
};

// Records the contract declares for the backup and Malote services; no program fills them.
struct AzureDataHoraMalote {
  static constexpr const char* kTypeName = "AzureDataHoraMalote";
  TOpt<std::string> Token;
  TOpt<std::string> Contrato;
  int32_t Filial = 0;
  std::optional<TXSDateTime> DataHoraTransmissao;
  std::optional<TXSDateTime> DataHoraRecebimento;
  template <class V>
  void Describe(V& v) const {
    v.Field("Token", Token);
    v.Field("Contrato", Contrato);
    v.Field("Filial", Filial);
    v.Field("DataHoraTransmissao", DataHoraTransmissao);
    v.Field("DataHoraRecebimento", DataHoraRecebimento);
  }
};

struct AzureZarvoBackup {
  static constexpr const char* kTypeName = "AzureZarvoBackup";
  TOpt<std::string> token;
  TOpt<std::shared_ptr<AzureFilial>> filial;
  int32_t sistema = 0;
  // The 64-bit sizes go through the int64_t Field overload and are written in full, with no short
  // or int range check.
  int64_t tamanhoLivre = 0;
  int64_t tamanhoBanco = 0;
  int64_t tamanhoArquivo = 0;
  TOpt<std::string> log;
  std::optional<TXSDateTime> dataTransmissao;
  TOpt<std::string> caminhoBanco;
  TOpt<std::string> maquina;
  int32_t validacao = 0;
  TOpt<std::string> localBackup;
  std::optional<TXSDateTime> dataValidacao;
  TOpt<std::string> versaoFirebirdBasica;
  TOpt<std::string> versaoFirebirdCompleta;
  template <class V>
  void Describe(V& v) const {
    v.Field("token", token);
    v.Field("filial", filial);
    v.Field("sistema", sistema);
    v.Field("tamanhoLivre", tamanhoLivre);
    v.Field("tamanhoBanco", tamanhoBanco);
    v.Field("tamanhoArquivo", tamanhoArquivo);
    v.Field("log", log);
    v.Field("dataTransmissao", dataTransmissao);
    v.Field("caminhoBanco", caminhoBanco);
    v.Field("maquina", maquina);
    v.Field("validacao", validacao);
    v.Field("localBackup", localBackup);
    v.Field("dataValidacao", dataValidacao);
    v.Field("versaoFirebirdBasica", versaoFirebirdBasica);
    v.Field("versaoFirebirdCompleta", versaoFirebirdCompleta);
  }
};

struct AzureEstacaoBackup {
  static constexpr const char* kTypeName = "AzureEstacaoBackup";
  TOpt<std::string> token;
  TOpt<std::string> erro;
  TOpt<std::shared_ptr<AzureFilial>> filial;
  int32_t plataforma = 0;
  TOpt<std::string> situacao;
  TOpt<std::string> mac;
  TOpt<std::string> maquina;
  TOpt<std::string> ipLocal;
  template <class V>
  void Describe(V& v) const {
    v.Field("token", token);
    v.Field("erro", erro);
    v.Field("filial", filial);
    v.Field("plataforma", plataforma);
    v.Field("situacao", situacao);
    v.Field("mac", mac);
    v.Field("maquina", maquina);
    v.Field("ipLocal", ipLocal);
  }
};

struct AzureEstacaoLog {
  static constexpr const char* kTypeName = "AzureEstacaoLog";
  TOpt<std::string> token;
  TOpt<std::shared_ptr<AzureFilial>> filial;
  int32_t sistema = 0;
  int64_t discoLocal = 0;
  TOpt<std::string> log;
  // Unlike the other records' dates, this one is text and is sent exactly as assigned, with no
  // date-time formatting.
  TOpt<std::string> dataTransmissao;
  template <class V>
  void Describe(V& v) const {
    v.Field("token", token);
    v.Field("filial", filial);
    v.Field("sistema", sistema);
    v.Field("discoLocal", discoLocal);
    v.Field("log", log);
    v.Field("dataTransmissao", dataTransmissao);
  }
};

// Every record type above, for explicit instantiations.
#define ZARVO_WS_RECORD_TYPES(X)                                                                                   \
  X(AzureCor)                                                                                                      \
  X(AzureGrupo) X(AzureMarca) X(AzureColecao) X(AzureFilial) X(AzureProduto) X(CaixaConsultaOnLine)                \
      X(VendaConsultaOnLine) X(EstoqueConsultaOnline) X(MaloteBusiness) X(AzureDataHoraMalote) X(AzureZarvoBackup) \
          X(AzureEstacaoBackup) X(AzureEstacaoLog)

// The record as a SOAP argument: its fields in order under their contract names; an optional
// field not specified, an absent date-time and an absent object are left out (not sent).
template <class R>
TWsValue ToWsValue(const R& record);

}  // namespace zarvo
