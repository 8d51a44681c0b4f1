// ZarvoRestore status over a program folder made here, at a fixed "now": the rows it prints,
// its JSON and its exit status.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "backupset/UltimasExecucoes.h"
#include "restore/ZarvoRestore.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

// As the configuration reads them: the server part upper-cased.
const std::string kPdv = "LOCALHOST/3050:/dados/DIRORAV.FDB";
// SetUp's Banco02 line writes "localhost" in lower case, while the entries are saved under this
// upper-cased form. The LOJA rows below still find their entry.
const std::string kLoja = "LOCALHOST/3050:/dados/VEVIVUVI.FDB";

// The clock is fixed six hours after Boa's 02:00 run. The "too old" case's run, on 13 December at
// 05:59, shows as "antigo".
TTimePoint Agora() { return FromLocal(2026, 12, 14, 8, 0, 0); }

// Last night's run at 02:00 of one database, every phase done.
TUltimaExecucao Boa(const std::string& banco, const std::string& arquivo) {
  // Every phase is Ok except Verificacao, which is Dispensado. The 5 × 1048576 bytes print as "5.0
  // MB", and the 02:09:30 publication fills the last column.
  TUltimaExecucao e;
  e.Banco = banco;
  e.Slot = 1;
  e.Arquivo = arquivo;
  e.Contrato = "01232015";
  e.Inicio = FromLocal(2026, 12, 14, 2, 0, 0);
  e.Fim = FromLocal(2026, 12, 14, 2, 10, 0);
  e.Fases.fill(EResultadoFase::Ok);
  e.Fase(EFase::Verificacao) = EResultadoFase::Dispensado;
  e.Tamanho = 5 * 1048576;
  e.Publicado = FromLocal(2026, 12, 14, 2, 9, 30);
  return e;
}

class RestoreStatus : public ::testing::Test {
 protected:
  test::TTempDir FProg;
  TSettings FSettings{FProg / "ZarvoSettings.ini"};
  std::ostringstream FOut, FErr;
  std::istringstream FIn;

  // The INI has CRLF lines, two databases and a time only for slot 1, with slots 2 and 3 left as
  // blank masks. The expected rows name the first database by its file's base name, DIRORAV, since
  // NomeBackup01 is empty, and the second by NomeBackup02 upper-cased, LOJA.
  void SetUp() override {
    test::WriteBytes(FProg / "ZarvoBackup.ini",
                     "[TFrmPrincipal]\r\nBanco01=" + kPdv +
                         "\r\nNomeBackup01=\r\nAutentica01=Nao\r\nWeb01=N\r\nFilial01=7\r\nContrato01=01232015\r\n"
                         "VersaoFB01=3\r\nBanco02=localhost/3050:/dados/VEVIVUVI.FDB"
                         "\r\nNomeBackup02=loja\r\nAutentica02=Nao\r\nWeb02=N\r\nFilial02=1\r\nContrato02=04562016\r\n"
                         "VersaoFB02=3\r\nBackup=/srv/copias\r\nHora=02:00:00\r\nBackup2=\r\nHora2=  :  :  \r\n"
                         "Backup3=\r\nHora3=  :  :  \r\n");
  }

  // The program is built on the fixture's streams, pointed at the temp folder and the fixed clock,
  // and its exit status is returned.
  int Status(const std::vector<std::string>& args = {"status"}) {
    TZarvoRestore programa(FSettings, FOut, FErr, false, FIn, false);
    programa.DefinePasta(FProg.Path());
    programa.DefineRelogio(Agora);
    return programa.Executa(args);
  }

  // The printed table's rows, each cut into its cells (columns stand two blanks or more apart).
  std::vector<std::vector<std::string>> Linhas() {
    // Each output line is split on runs of two or more blanks. The -1 submatch yields the text
    // between separators, so a cell such as "Última execução", with a single blank, stays whole.
    std::vector<std::vector<std::string>> r;
    std::istringstream in(FOut.str());
    static const std::regex separador(" {2,}");
    for (std::string l; std::getline(in, l);)
      r.emplace_back(std::sregex_token_iterator(l.begin(), l.end(), separador, -1), std::sregex_token_iterator());
    return r;
  }
};

using TCelulas = std::vector<std::string>;
const TCelulas kCabecalho{"Banco", "Copia", "Última execução", "Resultado", "Arquivo", "Na nuvem desde"};
const TCelulas kPdvOk{"DIRORAV", "1", "14/12/2026 02:00:00", "OK", "5.0 MB", "14/12/2026 02:09:30"};

// Each case alters only LOJA's entry. The exit is 0 only in "all good". A failure shows "falhou: "
// plus the phase, a size of 0 shows "-", and a cleared publication shows "-".
TEST_F(RestoreStatus, EachDatabasesLastRunAndTheExitStatus) {
  static const struct {
    const char* Caso;
    std::function<void(TUltimaExecucao& loja, bool& semLoja)> Loja;
    int Saida;
    TCelulas LinhaLoja;
  } casos[] = {
      {"all good",
       [](TUltimaExecucao&, bool&) {},
       0,
       {"LOJA", "1", "14/12/2026 02:00:00", "OK", "5.0 MB", "14/12/2026 02:09:30"}},
      {"failed at packing",
       [](TUltimaExecucao& e, bool&) {
         e.Fase(EFase::Compactacao) = EResultadoFase::Falhou;
         e.Fase(EFase::Envio) = e.Fase(EFase::Relatorio) = EResultadoFase::Pendente;
         e.Tamanho = 0;
         e.Publicado.reset();
         e.Erro = "[14/12/2026 02:05:00] - Erro CompactaBackup - disco cheio";
       },
       1,
       {"LOJA", "1", "14/12/2026 02:00:00", "falhou: compactação", "-", "-"}},
      {"failed at upload",
       [](TUltimaExecucao& e, bool&) {
         e.Fase(EFase::Envio) = EResultadoFase::Falhou;
         e.Fase(EFase::Relatorio) = EResultadoFase::Pendente;
         e.Publicado.reset();
         e.Erro = "[14/12/2026 02:06:00] - Relatório não enviado - o backup x.zip não chegou completo à nuvem";
       },
       1,
       {"LOJA", "1", "14/12/2026 02:00:00", "falhou: envio", "5.0 MB", "-"}},
      {"never ran", [](TUltimaExecucao&, bool& sem) { sem = true; }, 1, {"LOJA", "1", "-", "nunca executou", "-", "-"}},
      {"too old",
       [](TUltimaExecucao& e, bool&) {
         e.Inicio = FromLocal(2026, 12, 13, 5, 59, 0);
         e.Fim = FromLocal(2026, 12, 13, 6, 10, 0);
         e.Publicado = FromLocal(2026, 12, 13, 6, 9, 0);
       },
       1,
       {"LOJA", "1", "13/12/2026 05:59:00", "antigo", "5.0 MB", "13/12/2026 06:09:00"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Caso);
    FOut.str("");
    // A fresh entry each iteration. FOut is emptied, but FErr keeps growing across cases.
    TUltimaExecucao loja = Boa(kLoja, "1-01-seg-loja");
    bool semLoja = false;
    c.Loja(loja, semLoja);
    std::vector<TUltimaExecucao> execucoes{Boa(kPdv, "1-07-seg-dirorav")};
    if (!semLoja) execucoes.push_back(loja);
    // Writes this case's file over the previous one, with LOJA left out in "never ran".
    GravaUltimasExecucoes(FProg.Path(), execucoes);
    EXPECT_EQ(Status(), c.Saida);
    auto linhas = Linhas();
    ASSERT_GE(linhas.size(), 3u) << FOut.str();
    EXPECT_EQ(linhas[0], kCabecalho);
    EXPECT_EQ(linhas[1], kPdvOk);
    EXPECT_EQ(linhas[2], c.LinhaLoja);
    // A failure's line follows the table.
    if (!loja.Erro.empty() && !semLoja) {
      // Each error is printed after the table as the name, the copy number and the saved Erro
      // text, on its own line.
      EXPECT_NE(FOut.str().find("LOJA (cópia 1): " + loja.Erro + "\n"), std::string::npos) << FOut.str();
    }
  }
}

// There are five rows: header, DIRORAV slots 1 and 2, then LOJA slots 1 and 2. Rows are grouped by
// database, then slot.
TEST_F(RestoreStatus, EverySlotWithATimeCounts) {
  // Slot 2 gets a time: last night's slot 1 runs are not enough.
  std::string ini = test::ReadBytes(FProg / "ZarvoBackup.ini");
  // 14 is the length of "Hora2=  :  :  ", so the whole key and its blank mask are replaced.
  ini.replace(ini.find("Hora2=  :  :  "), 14, "Hora2=14:00:00");
  test::WriteBytes(FProg / "ZarvoBackup.ini", ini);
  GravaUltimasExecucoes(FProg.Path(), {Boa(kPdv, "1-07-seg-dirorav"), Boa(kLoja, "1-01-seg-loja")});
  EXPECT_EQ(Status(), 1);
  auto linhas = Linhas();
  ASSERT_EQ(linhas.size(), 5u) << FOut.str();
  EXPECT_EQ(linhas[2], (TCelulas{"DIRORAV", "2", "-", "nunca executou", "-", "-"}));
  EXPECT_EQ(linhas[4], (TCelulas{"LOJA", "2", "-", "nunca executou", "-", "-"}));
}

// With no file at all, the exit is 1, the error names the file, and every configured database
// shows "nunca executou". A truncated JSON file gives the same rows with "danificado" in the
// error.
TEST_F(RestoreStatus, AMissingOrDamagedFileIsAFailure) {
  EXPECT_EQ(Status(), 1);
  EXPECT_NE(FErr.str().find("UltimasExecucoes.json"), std::string::npos) << FErr.str();
  EXPECT_EQ(Linhas().at(1), (TCelulas{"DIRORAV", "1", "-", "nunca executou", "-", "-"}));
  FOut.str("");
  FErr.str("");
  test::WriteBytes(FProg / kArquivoUltimasExecucoes, "{\"versao\": 1");
  EXPECT_EQ(Status(), 1);
  EXPECT_NE(FErr.str().find("danificado"), std::string::npos) << FErr.str();
  EXPECT_EQ(Linhas().at(2), (TCelulas{"LOJA", "1", "-", "nunca executou", "-", "-"}));
}

TEST_F(RestoreStatus, JsonForMachines) {
  TUltimaExecucao loja = Boa(kLoja, "1-01-seg-loja");
  loja.Fase(EFase::Envio) = EResultadoFase::Falhou;
  loja.Fase(EFase::Relatorio) = EResultadoFase::Pendente;
  loja.Publicado.reset();
  loja.Erro = "sem rede";
  GravaUltimasExecucoes(FProg.Path(), {Boa(kPdv, "1-07-seg-dirorav"), loja});
  EXPECT_EQ(Status({"status", "--json"}), 1);
  // The whole output must parse as a single JSON document, so --json prints no table or other text
  // around it.
  const auto doc = nlohmann::json::parse(FOut.str());
  EXPECT_EQ(doc.at("ok"), false);
  ASSERT_EQ(doc.at("execucoes").size(), 2u);
  const auto& p = doc.at("execucoes")[0];
  EXPECT_EQ(p.at("banco"), "DIRORAV");
  EXPECT_EQ(p.at("local"), kPdv);
  EXPECT_EQ(p.at("copia"), 1);
  EXPECT_EQ(p.at("situacao"), "ok");
  EXPECT_EQ(p.at("tamanho"), 5 * 1048576);
  // Times in JSON go out as DataHoraUtc strings, and a cleared publication becomes null.
  EXPECT_EQ(p.at("publicado"), DataHoraUtc(FromLocal(2026, 12, 14, 2, 9, 30)));
  const auto& l = doc.at("execucoes")[1];
  EXPECT_EQ(l.at("situacao"), "falhou");
  EXPECT_EQ(l.at("fase"), "envio");
  EXPECT_EQ(l.at("resultado"), "falhou: envio");
  EXPECT_EQ(l.at("erro"), "sem rede");
  EXPECT_TRUE(l.at("publicado").is_null());
}

// An unknown option or a stray argument gives exit 2, while --help gives 0.
TEST_F(RestoreStatus, AWrongCommandLineIsTwo) {
  EXPECT_EQ(Status({"status", "--tabela"}), 2);
  EXPECT_EQ(Status({"status", "01232015"}), 2);
  EXPECT_EQ(Status({"status", "--help"}), 0);
}

}  // namespace
}  // namespace zarvo
