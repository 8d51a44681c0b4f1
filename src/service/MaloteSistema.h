// TSistemaMalote: what a transmission does differently for each ERP kind ("Dirorav" and
// "Vevivuvi"): its query texts, how it reads its marker and quote, how it moves the marker and
// the kind of run its bundle declares. One is chosen per transmission; the controller drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "firebird/FbConnection.h"
#include "firebird/FbQuery.h"
#include "service/MaloteLog.h"
#include "webservice/WsRecords.h"

namespace zarvo {

inline constexpr const char* kSistemaDirorav = "Dirorav";
inline constexpr const char* kSistemaVevivuvi = "Vevivuvi";

// The change counter and the marker of what was sent, as the database holds them.
struct TMarcadores {
  int32_t Generator = 0;
  int32_t Marcador = 0;
  std::string TipoCodigo;
};

class TSistemaMalote {
 public:
  // "Dirorav" by its exact name; every other name is the "Vevivuvi" kind.
  static std::unique_ptr<TSistemaMalote> Cria(const std::string& sistema, int empresa, int filial);

  TSistemaMalote(int empresa, int filial) : FEmpresa(empresa), FFilial(filial) {}
  virtual ~TSistemaMalote() = default;
  TSistemaMalote(const TSistemaMalote&) = delete;
  TSistemaMalote& operator=(const TSistemaMalote&) = delete;

  // The texts sent to the database.
  virtual std::string ConsultaMarcadores() const = 0;
  virtual std::optional<std::string> ConsultaCotacao() const = 0;  // none: the quote is 1
  virtual std::string ConsultaMovimentos(int32_t marcador) const = 0;
  virtual std::string ConsultaEstoques(const TMarcadores& m) const = 0;
  virtual const char* TipoExecucao() const = 0;

  // The marker's row; all zero when the database has none.
  TMarcadores LeMarcadores(TFbConnection& conexao, TMaloteLog& log) const;
  // The quote every amount is divided by (scaled by 10,000); throws when it is zero.
  int64_t LeCotacao(TFbConnection& conexao, TMaloteLog& log) const;
  // Stores generator as the marker of what was sent.
  void MoveMarcador(TFbConnection& conexao, int32_t generator, TMaloteLog& log) const;
  // The bundle with its lists set and empty: they are written to the document row by row.
  MaloteBusiness Moldura(const std::string& contrato, const std::string& token) const;

  int Empresa() const { return FEmpresa; }
  int Filial() const { return FFilial; }

 protected:
  // The marker update's text and parameters.
  virtual void PreparaMarcador(TFbQuery& q, int32_t generator) const = 0;

 private:
  int FEmpresa;
  int FFilial;
};

}  // namespace zarvo
