// Identification of a configured database: branch, contract, Firebird generation and whether
// it is a point-of-sale database; and the small helpers around database locations.
#pragma once

#include <functional>
#include <string>

#include "common/Clock.h"
#include "firebird/FbConnection.h"
#include "firebird/FbQuery.h"
#include "platform/Settings.h"

namespace zarvo {

struct TDadosBanco {
  std::string mErro;
  int mFilial = 0;
  std::string mContrato;
  std::string mVersaoFB;
  bool mPDV = false;
};

// Contract number (0 to 9999) and two-digit year read from the licence text of the ERP's
// system properties. The text holds, among other licence lines, one line
//   CONTRATO=<number>/<year>
// with a number of one to four digits and a year of two digits or four starting with "20"
// (e.g. "CONTRATO=0123/15" or "contrato = 123/2015"). Anything else gives 0 and 0.
struct TContrato {
  int Numero = 0;
  int Ano = 0;
};
TContrato ContratoDoTexto(const std::string& texto);

// The two administrator passwords, from the settings.
class TSenhasBanco {
 public:
  explicit TSenhasBanco(const TSettings& s) : FSettings(s) {}
  // The system's own password when own is true (the row's "Autentica" is "Sim"), else the default.
  std::string SenhaBanco(bool own) const {
    return own ? FSettings.FirebirdOwnPassword() : FSettings.FirebirdDefaultPassword();
  }

 private:
  const TSettings& FSettings;
};

// Split of a location at its first ":".
std::string ServerName(const std::string& location);
std::string PathDataBase(const std::string& location);
// n in decimal, left-padded with "0" to at least width characters.
std::string ZeroEsquerda(int n, int width);
// The file name of a database path without its four-character extension.
std::string NomeDoBanco(const std::string& path);

inline constexpr const char* kSondaFirebird =
    "SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') AS Firebird FROM RDB$DATABASE";

struct TBuscaFilialOpcoes {
  // The service keeps the point-of-sale flag; the configuration program does not.
  bool ComPDV = true;
  // Receives the identification-failure message ("Erro BuscaFilial: " + the server's message),
  // to be written as a stamped log line; none: nothing is written.
  std::function<void(const std::string& message)> LogFalha;
  // The generation probe (a test may give one that the server rejects).
  std::string Sonda = kSondaFirebird;
};

// "2.5" when the server knows the probe, "1.5" otherwise; leaves the connection closed.
std::string VersaoFirebird(TFbConnection& Conexao, TFbQuery& QryPesGeral, const std::string& sonda = kSondaFirebird);

// Identifies the database at location ("server:path") with the given administrator password.
// Never raises for database errors: the last error met is returned in mErro.
TDadosBanco BuscaFilial(TFbConnection& Conexao, TFbQuery& QryPesGeral, const std::string& location,
                        const std::string& senha, const TBuscaFilialOpcoes& opcoes = {});

}  // namespace zarvo
