/*
 * BuscaFilial opens a Firebird database as SYSDBA and picks its properties query from names in the
 * location. It reads the branch and the licence contract from that query, then probes the server
 * generation. Every failure is caught into mErro, and both the caller's connection and query are
 * closed before it returns. The other helpers parse the licence text and split locations.
 */
#include "identificacao/Identificacao.h"

#include <exception>

#include "common/Text.h"

namespace zarvo {

TContrato ContratoDoTexto(const std::string& texto) {
  for (const auto& raw : SplitLines(texto)) {
    std::string line = Trim(raw);
    auto eq = line.find('=');
    if (eq == std::string::npos || !SameText(Trim(line.substr(0, eq)), "CONTRATO")) continue;
    std::string value = Trim(line.substr(eq + 1));
    auto slash = value.find('/');
    // The first CONTRATO line decides: if it is malformed the result is 0/0, even when a later
    // line would parse.
    if (slash == std::string::npos) return {};
    std::string num = value.substr(0, slash), ano = value.substr(slash + 1);
    auto allDigits = [](const std::string& s) {
      return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!allDigits(num) || num.size() > 4 || !allDigits(ano)) return {};
    // "2015" becomes "15"; a four-digit year not starting with "20" fails the size check below.
    if (ano.size() == 4 && ano.compare(0, 2, "20") == 0) ano = ano.substr(2);
    if (ano.size() != 2) return {};
    // num has at most four digits and ano two, so stoi cannot overflow.
    return {std::stoi(num), std::stoi(ano)};
  }
  return {};
}

std::string ServerName(const std::string& location) {
  auto colon = location.find(':');
  return colon == std::string::npos ? std::string() : location.substr(0, colon);
}

std::string PathDataBase(const std::string& location) {
  auto colon = location.find(':');
  return colon == std::string::npos ? std::string() : Trim(location.substr(colon + 1));
}

std::string ZeroEsquerda(int n, int width) {
  std::string s = std::to_string(n);
  while (static_cast<int>(s.size()) < width) s.insert(0, "0");
  return s;
}

std::string NomeDoBanco(const std::string& path) {
  // For example "/dados/loja.fdb" gives "loja"; only '/' separates folders here.
  if (path.size() < 4) return {};
  std::string stem = path.substr(0, path.size() - 4);
  auto sep = stem.find_last_of('/');
  return sep == std::string::npos ? stem : stem.substr(sep + 1);
}

std::string VersaoFirebird(TFbConnection& Conexao, TFbQuery& QryPesGeral, const std::string& sonda) {
  std::string versao;
  try {
    QryPesGeral.Close();
    QryPesGeral.SetSQL(sonda);
    QryPesGeral.Open();
    // Reached only when the probe opened without error.
    versao = "2.5";
    QryPesGeral.Close();
  } catch (const std::exception&) {
    // Servers older than 2.1 do not know the probe's function.
    Conexao.Close();
    QryPesGeral.Close();
    versao = "1.5";
  }
  Conexao.Close();
  return versao;
}

namespace {

enum class TTipoBanco { PontoDeVenda, Contabil, Gestao };

TTipoBanco TipoDoBanco(const std::string& location) {
  // The location is matched after UpperCase against upper-case file names, anywhere in the path.
  std::string up = UpperCase(location);
  if (up.find("DIRORAV.FDB") != std::string::npos || up.find("ZAVEDUDIDE.RUR") != std::string::npos)
    return TTipoBanco::PontoDeVenda;
  if (up.find("LEDGER.FDB") != std::string::npos) return TTipoBanco::Contabil;
  return TTipoBanco::Gestao;
}

const char* ConsultaDoTipo(TTipoBanco t) {
  switch (t) {
    case TTipoBanco::PontoDeVenda:
      return "Select PRS_COD, PRS_GLIC from PROPSISTEMA";
    case TTipoBanco::Contabil:
      return "Select CFG_LIC as PRS_GLIC from CONFIGURACAO";
    default:
      return "Select PRS_GLIC from PROPSISTEMA";
  }
}

std::string Mensagem(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace

TDadosBanco BuscaFilial(TFbConnection& Conexao, TFbQuery& QryPesGeral, const std::string& location,
                        const std::string& senha, const TBuscaFilialOpcoes& opcoes) {
  TDadosBanco r;
  r.mFilial = 0;
  Conexao.Close();
  Conexao.SetParam("DATABASE", location);
  Conexao.SetParam("User_Name", "SYSDBA");
  Conexao.SetParam("Password", senha);
  try {
    // A failed open is recorded but does not return: the query below still runs, and its own
    // error, if any, replaces mErro.
    Conexao.Open();
  } catch (...) {
    Conexao.Close();
    r.mErro = Mensagem(std::current_exception());
    if (opcoes.LogFalha) {
      try {
        opcoes.LogFalha("Erro BuscaFilial: " + r.mErro);
      } catch (...) {
        // Writing the line must never stop the identification.
      }
    }
  }
  r.mFilial = 0;
  r.mPDV = false;
  TTipoBanco tipo = TipoDoBanco(location);
  // A point-of-sale database reads its branch from PRS_COD, and only it sets mPDV, and only when
  // the caller asks; every other database is branch 1.
  if (tipo == TTipoBanco::PontoDeVenda) {
    r.mPDV = opcoes.ComPDV;
  } else {
    r.mFilial = 1;
  }
  try {
    QryPesGeral.Close();
    QryPesGeral.SetSQL(ConsultaDoTipo(tipo));
    QryPesGeral.Open();
    if (r.mFilial == 0) r.mFilial = QryPesGeral.FieldByName("PRS_COD").AsInteger();
    TContrato c = ContratoDoTexto(QryPesGeral.FieldByName("PRS_GLIC").AsString());
    // Contract 123/15 gives "0123" + "20" + "15" = "01232015"; an unparsed licence gives
    // "00002000".
    r.mContrato = ZeroEsquerda(c.Numero, 4) + "20" + ZeroEsquerda(c.Ano, 2);
    QryPesGeral.Close();
    // VersaoFirebird closes the connection, so it must come after every read from this database.
    r.mVersaoFB = VersaoFirebird(Conexao, QryPesGeral, opcoes.Sonda);
    QryPesGeral.Close();
    Conexao.Close();
  } catch (...) {
    r.mErro = Mensagem(std::current_exception());
    QryPesGeral.Close();
    Conexao.Close();
  }
  // The connection is closed once more on every path that reaches here.
  Conexao.Close();
  return r;
}

}  // namespace zarvo
