// TRegistroExecucoes: keeps "UltimasExecucoes.json" up to date through the backup run — an entry
// begun per database and slot, each phase's result written as the phase ends, and a publication
// that ends later (at a tick, at start) noted when it does. Best effort: a file that cannot be
// written is said in the journal and stops nothing. Main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backupset/UltimasExecucoes.h"
#include "common/Clock.h"

namespace zarvo {

class TRegistroExecucoes {
 public:
  TRegistroExecucoes(std::filesystem::path pasta, TNowFunc now);

  // The databases of the configuration: only their entries are kept.
  void Configurados(std::vector<std::string> bancos);

  // A new entry for the database in the slot, in place of its last one; verifica: the test
  // restore is asked for.
  void Inicia(const std::string& banco, int slot, bool verifica);
  void Contrato(const std::string& contrato);
  void Arquivo(const std::string& base, uint64_t tamanho);
  void Fase(EFase fase, EResultadoFase resultado, const std::string& erro = "");
  // The current entry's set is published now.
  void Publicado();
  // The current entry's run is over (not called when it is cut off by a stop).
  void Termina();
  // A set published after its run (a retried publication, a recovery): its entry's upload,
  // publication time and report. relatado: the report went out; erro: why not.
  void PublicadoDepois(const std::string& contrato, const std::string& base, bool relatado,
                       const std::string& erro = "");

 private:
  std::vector<TUltimaExecucao>& Execucoes();
  TUltimaExecucao* Atual();
  void Grava();

  std::filesystem::path FPasta;
  TNowFunc FNow;
  std::optional<std::vector<TUltimaExecucao>> FExecucoes;  // read at first use
  std::optional<std::vector<std::string>> FConfigurados;
  std::optional<size_t> FAtual;
  std::string FUltimaFalha;  // said once in the journal, not at every phase
};

}  // namespace zarvo
