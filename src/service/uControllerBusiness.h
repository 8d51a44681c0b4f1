// The Malote: one transmission of a branch's new cash days, sales and stock as zipped JSON to
// the web service, moving the branch's marker only when the bundle was accepted.
// Main thread of the service; one transmission at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/Clock.h"
#include "firebird/FbConnection.h"
#include "platform/Settings.h"
#include "service/MaloteLog.h"
#include "service/MaloteMarcador.h"
#include "service/MaloteSistema.h"

namespace zarvo {

inline constexpr int kTimeoutMalote = 6000000;  // ms, connect, send and receive

// What a transmission needs of its program: the log, the folder of its files, the settings.
struct TMaloteAmbiente {
  TMaloteLog& Log;
  std::filesystem::path ProgramDir;
  const TSettings& Settings;
  TNowFunc Now;
  TMaloteHistorico& Historico;
};

// Amounts: round(v x 100 / quote) / 100 with halves to even (v and quote scaled by 10,000).
double ConverteValor(int64_t valor, int64_t cotacao);
// Quantities: the four-decimal value as it is.
double ConverteQuantidade(int64_t quantidade);

// Never raises for a database, conversion or web-service error: they are logged.
void TransmitirMalote(const TMaloteAmbiente& amb, TFbConnection& conexao, const std::string& contrato, int filial,
                      const std::string& sistema, int empresa);

}  // namespace zarvo
