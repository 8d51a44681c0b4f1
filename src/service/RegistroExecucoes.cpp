#include "service/RegistroExecucoes.h"

#include <algorithm>

#include "platform/AsciiText.h"
#include "platform/EventLog.h"

namespace zarvo {

TRegistroExecucoes::TRegistroExecucoes(std::filesystem::path pasta, TNowFunc now)
    : FPasta(std::move(pasta)), FNow(std::move(now)) {}

void TRegistroExecucoes::Configurados(std::vector<std::string> bancos) { FConfigurados = std::move(bancos); }

std::vector<TUltimaExecucao>& TRegistroExecucoes::Execucoes() {
  if (!FExecucoes) {
    std::string motivo;
    FExecucoes = LeUltimasExecucoes(FPasta, &motivo);
    // Only shown, never trusted: a file that is refused or damaged is replaced at the next write.
    if (!motivo.empty()) EventLogWarning("The last runs' file is replaced: " + motivo);
  }
  return *FExecucoes;
}

TUltimaExecucao* TRegistroExecucoes::Atual() { return FAtual ? &Execucoes()[*FAtual] : nullptr; }

void TRegistroExecucoes::Inicia(const std::string& banco, int slot, bool verifica) {
  auto& lista = Execucoes();
  auto e = std::find_if(lista.begin(), lista.end(),
                        [&](const TUltimaExecucao& x) { return x.Banco == banco && x.Slot == slot; });
  if (e == lista.end()) e = lista.insert(lista.end(), TUltimaExecucao{});
  *e = TUltimaExecucao{};
  e->Banco = banco;
  e->Slot = slot;
  e->Inicio = FNow();
  if (!verifica) e->Fase(EFase::Verificacao) = EResultadoFase::Dispensado;
  FAtual = static_cast<size_t>(e - lista.begin());
  Grava();
}

void TRegistroExecucoes::Contrato(const std::string& contrato) {
  if (auto* e = Atual()) e->Contrato = contrato;
}

void TRegistroExecucoes::Arquivo(const std::string& base, uint64_t tamanho) {
  if (auto* e = Atual()) {
    e->Arquivo = base;
    e->Tamanho = tamanho;
  }
}

void TRegistroExecucoes::Fase(EFase fase, EResultadoFase resultado, const std::string& erro) {
  auto* e = Atual();
  if (!e) return;
  e->Fase(fase) = resultado;
  // The first failure is the one to read.
  if (!erro.empty() && e->Erro.empty()) e->Erro = erro;
  Grava();
}

void TRegistroExecucoes::Publicado() {
  if (auto* e = Atual()) e->Publicado = FNow();
}

void TRegistroExecucoes::Termina() {
  auto* e = Atual();
  FAtual.reset();
  if (!e) return;
  e->Fim = FNow();
  Grava();
}

void TRegistroExecucoes::PublicadoDepois(const std::string& contrato, const std::string& base, bool relatado,
                                         const std::string& erro) {
  auto& lista = Execucoes();
  auto e = std::find_if(lista.begin(), lista.end(), [&](const TUltimaExecucao& x) {
    return SameText(x.Contrato, contrato) && SameText(x.Arquivo, base);
  });
  // A set of a run this file no longer holds (an older week's, another folder's): nothing to show.
  // Only a run whose upload waits is completed by a later publication: an earlier week's set of
  // the same name published meanwhile says nothing of tonight's.
  if (e == lista.end()) return;
  const bool aEspera = e->Fase(EFase::Envio) == EResultadoFase::Adiado ||
                       (e->Fase(EFase::Envio) == EResultadoFase::Ok && e->Publicado);
  if (!aEspera) return;
  e->Fase(EFase::Envio) = EResultadoFase::Ok;
  e->Fase(EFase::Relatorio) = relatado ? EResultadoFase::Ok : EResultadoFase::Falhou;
  e->Publicado = FNow();
  // The deferral's line no longer says what went wrong; an earlier phase's failure still does.
  const bool outraFalha =
      std::any_of(e->Fases.begin(), e->Fases.end() - 1, [](EResultadoFase r) { return r == EResultadoFase::Falhou; });
  if (!outraFalha) e->Erro = relatado ? "" : erro;
  Grava();
}

void TRegistroExecucoes::Grava() {
  std::vector<TUltimaExecucao> gravar;
  for (const auto& e : Execucoes())
    if (!FConfigurados || std::find(FConfigurados->begin(), FConfigurados->end(), e.Banco) != FConfigurados->end())
      gravar.push_back(e);
  try {
    GravaUltimasExecucoes(FPasta, gravar);
    FUltimaFalha.clear();
  } catch (const std::exception& e) {
    if (FUltimaFalha != e.what()) EventLogError(std::string("The last runs' file was not written: ") + e.what());
    FUltimaFalha = e.what();
  }
}

}  // namespace zarvo
