// The outcome of the last backup run of each database and slot, kept by the service in
// "UltimasExecucoes.json" in the program folder so that anyone can tell whether last night's
// backup worked (ZarvoRestore status). Only for display: no password, key or token is kept,
// and a file that is damaged or another account could have written counts as empty. No Qt.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/ConfigFile.h"

namespace zarvo {

inline constexpr const char* kArquivoUltimasExecucoes = "UltimasExecucoes.json";

// The phases of one database's run, in their order.
enum class EFase { Backup, Verificacao, Copia, Compactacao, Envio, Relatorio };
inline constexpr size_t kNumFases = 6;

enum class EResultadoFase {
  Pendente,  // not reached (yet)
  Ok,
  Falhou,
  Adiado,      // the publication (and so its report) is tried again later
  Dispensado,  // not asked for (the test restore switched off)
};

// The phase's name in the file ("compactacao") and for people ("compactação").
const char* ChaveFase(EFase f);
const char* NomeFase(EFase f);

// One database's last run in one slot.
struct TUltimaExecucao {
  std::string Banco;     // its location as ZarvoBackup.ini gives it
  int Slot = 0;          // 1 to 3
  std::string Arquivo;   // the archive's base name, lower case ("1-01-seg-dirorav")
  std::string Contrato;  // the cloud container it goes to
  TTimePoint Inicio{};
  std::optional<TTimePoint> Fim;  // unset while running or when the run was cut off
  std::array<EResultadoFase, kNumFases> Fases{};
  uint64_t Tamanho = 0;                 // the archive's bytes
  std::optional<TTimePoint> Publicado;  // when the cloud set was published
  std::string Erro;                     // the run log's line of the failure

  EResultadoFase& Fase(EFase f) { return Fases[static_cast<size_t>(f)]; }
  EResultadoFase Fase(EFase f) const { return Fases[static_cast<size_t>(f)]; }
};

// The file's text, and back. DoTexto: nullopt for anything that is not a text Texto writes.
std::string TextoUltimasExecucoes(const std::vector<TUltimaExecucao>& execucoes);
std::optional<std::vector<TUltimaExecucao>> UltimasExecucoesDoTexto(const std::string& texto);

// The file of the program folder. Le: empty when there is none; motivo (when given) says why
// a file that is there was refused or could not be read (the file then counts as empty).
// Grava: atomic, mode 0600; throws on failure.
std::vector<TUltimaExecucao> LeUltimasExecucoes(const std::filesystem::path& pasta, std::string* motivo = nullptr);
void GravaUltimasExecucoes(const std::filesystem::path& pasta, const std::vector<TUltimaExecucao>& execucoes);

// What the status shows for one configured database and slot.
enum class ESituacao { Ok, Falhou, Adiado, Incompleto, NuncaExecutou, Antigo };

struct TSituacaoExecucao {
  std::string Nome;   // the backup's name: NomeBackup, or the database file's name
  std::string Banco;  // its location
  int Slot = 0;
  std::string Horario;  // "hh:mm:ss"
  ESituacao Situacao = ESituacao::NuncaExecutou;
  std::optional<EFase> Fase;                  // the phase that failed or waits
  const TUltimaExecucao* Execucao = nullptr;  // into the list given, when there is one
};

// A daily slot's run older than this is no longer last night's.
inline constexpr std::chrono::hours kIdadeMaximaExecucao{26};

// One row per database the service backs up (a location ending in FDB) and per slot with a
// valid time (a second slot at the same time as an earlier one never runs). execucoes must
// outlive the rows.
std::vector<TSituacaoExecucao> SituacaoDasExecucoes(const TTblBanco& bancos, const THorario& horario,
                                                    const std::vector<TUltimaExecucao>& execucoes, TTimePoint agora);
// "OK", "falhou: compactação", "adiado: envio", "não terminou", "nunca executou", "antigo".
std::string TextoSituacao(const TSituacaoExecucao& s);

// UTC, "2026-12-14T02:00:05Z".
std::string DataHoraUtc(TTimePoint t);
std::optional<TTimePoint> DataHoraUtcDoTexto(const std::string& texto);

}  // namespace zarvo
