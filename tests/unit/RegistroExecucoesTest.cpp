// The service's keeping of the last runs' file: phases written as they end, a publication that
// ends later noted on its run's entry, only configured databases kept, a planted file replaced.
#include <gtest/gtest.h>

#include "service/RegistroExecucoes.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

const std::string kPdv = "localhost/3050:/dados/DIRORAV.FDB";
const std::string kLoja = "localhost/3050:/dados/VEVIVUVI.FDB";

class RegistroExecucoes : public ::testing::Test {
 protected:
  test::TTempDir FProg;
  TTimePoint FAgora = FromLocal(2026, 12, 14, 2, 0, 0);
  TRegistroExecucoes FRegistro{FProg.Path(), [this] { return FAgora; }};

  std::vector<TUltimaExecucao> Arquivo() {
    std::string motivo;
    auto r = LeUltimasExecucoes(FProg.Path(), &motivo);
    EXPECT_EQ(motivo, "");
    return r;
  }
};

TEST_F(RegistroExecucoes, EachPhaseIsWrittenAsItEnds) {
  FRegistro.Inicia(kPdv, 1, false);
  FRegistro.Contrato("01232015");
  auto e = Arquivo();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].Inicio, FAgora);
  EXPECT_FALSE(e[0].Fim);
  EXPECT_EQ(e[0].Fase(EFase::Verificacao), EResultadoFase::Dispensado);
  EXPECT_EQ(e[0].Fase(EFase::Backup), EResultadoFase::Pendente);
  FRegistro.Fase(EFase::Backup, EResultadoFase::Ok);
  EXPECT_EQ(Arquivo().at(0).Fase(EFase::Backup), EResultadoFase::Ok);
  FRegistro.Fase(EFase::Compactacao, EResultadoFase::Falhou, " - Erro CompactaBackup - sem espaço");
  FAgora += std::chrono::minutes(5);
  FRegistro.Termina();
  e = Arquivo();
  EXPECT_EQ(e.at(0).Fase(EFase::Compactacao), EResultadoFase::Falhou);
  EXPECT_EQ(e.at(0).Erro, " - Erro CompactaBackup - sem espaço");
  EXPECT_EQ(e.at(0).Fim, FAgora);
  EXPECT_EQ(e.at(0).Contrato, "01232015");
  // The next run of that database and slot starts afresh; another slot has an entry of its own.
  FRegistro.Inicia(kPdv, 1, true);
  FRegistro.Termina();
  FRegistro.Inicia(kPdv, 2, true);
  FRegistro.Termina();
  e = Arquivo();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].Erro, "");
  EXPECT_EQ(e[0].Fase(EFase::Verificacao), EResultadoFase::Pendente);
  EXPECT_EQ(e[1].Slot, 2);
}

TEST_F(RegistroExecucoes, APublicationThatEndsLaterIsNotedOnItsRun) {
  FRegistro.Inicia(kLoja, 1, false);
  FRegistro.Contrato("04562016");
  FRegistro.Arquivo("1-01-seg-loja", 1234);
  FRegistro.Fase(EFase::Envio, EResultadoFase::Adiado, " - a publicação falhou");
  FRegistro.Fase(EFase::Relatorio, EResultadoFase::Adiado);
  FRegistro.Termina();
  EXPECT_FALSE(Arquivo().at(0).Publicado);
  // Another set, then this one, published at a tick.
  FAgora += std::chrono::minutes(3);
  FRegistro.PublicadoDepois("04562016", "1-01-qua-loja", true);
  EXPECT_EQ(Arquivo().at(0).Fase(EFase::Envio), EResultadoFase::Adiado);
  FRegistro.PublicadoDepois("04562016", "1-01-SEG-LOJA", true);
  auto e = Arquivo();
  EXPECT_EQ(e.at(0).Fase(EFase::Envio), EResultadoFase::Ok);
  EXPECT_EQ(e.at(0).Fase(EFase::Relatorio), EResultadoFase::Ok);
  EXPECT_EQ(e.at(0).Publicado, FAgora);
  EXPECT_EQ(e.at(0).Erro, "");
  EXPECT_EQ(e.at(0).Tamanho, 1234u);
  // A report that fails then says why.
  FRegistro.PublicadoDepois("04562016", "1-01-seg-loja", false, "tempo esgotado");
  e = Arquivo();
  EXPECT_EQ(e.at(0).Fase(EFase::Relatorio), EResultadoFase::Falhou);
  EXPECT_EQ(e.at(0).Erro, "tempo esgotado");

  // Tonight's upload failed while an earlier week's set of the same name was published: that
  // says nothing of tonight's, which stays failed.
  FRegistro.Inicia(kLoja, 1, false);
  FRegistro.Contrato("04562016");
  FRegistro.Arquivo("1-01-seg-loja", 1234);
  FRegistro.Fase(EFase::Envio, EResultadoFase::Falhou, " - Erro Upload - partes ausentes");
  FRegistro.PublicadoDepois("04562016", "1-01-seg-loja", true);
  FRegistro.Termina();
  e = Arquivo();
  EXPECT_EQ(e.at(0).Fase(EFase::Envio), EResultadoFase::Falhou);
  EXPECT_FALSE(e.at(0).Publicado);
  EXPECT_EQ(e.at(0).Erro, " - Erro Upload - partes ausentes");
}

TEST_F(RegistroExecucoes, OnlyConfiguredDatabasesAreKept) {
  FRegistro.Inicia(kPdv, 1, false);
  FRegistro.Termina();
  FRegistro.Inicia(kLoja, 1, false);
  FRegistro.Termina();
  EXPECT_EQ(Arquivo().size(), 2u);
  FRegistro.Configurados({kLoja});
  FRegistro.Inicia(kLoja, 2, false);
  auto e = Arquivo();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].Banco, kLoja);
  EXPECT_EQ(e[1].Banco, kLoja);
}

TEST_F(RegistroExecucoes, AFileThatCannotBeTrustedIsReplacedNotRead) {
  // A damaged file is one case; a file of another entry shape another.
  test::WriteBytes(FProg / kArquivoUltimasExecucoes, "{\"versao\": 1, \"execucoes\": 7}");
  FRegistro.Inicia(kPdv, 3, false);
  auto e = Arquivo();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].Slot, 3);
}

}  // namespace
}  // namespace zarvo
