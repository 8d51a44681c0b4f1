// A restore that never leaves the shop with less than it had. The server restores the backup
// into a new file beside the database (<name>.restaurando.<ext>); only a complete restore that
// opens takes the database's name, once no one is attached to the old database, which is kept
// as <name>.anterior.<ext> (one generation). Any failure before that removes the new file and
// leaves the old database as it was. The files are swapped here, so the database must be on
// this computer's server. Main thread of a program that handles its own stop signals.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "firebird/FbkHeader.h"
#include "firebird/FbServices.h"

namespace zarvo {

// Someone is attached to the database about to be replaced.
class EBancoEmUso : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database's folder lacks room for the restored database; nothing was started.
class ESemEspaco : public std::runtime_error {
 public:
  ESemEspaco(const std::string& texto, uint64_t livre, uint64_t necessario)
      : std::runtime_error(texto), Livre(livre), Necessario(necessario) {}
  uint64_t Livre, Necessario;
};

struct TArquivosRestauracao {
  std::filesystem::path Banco;     // the database as it is named
  std::filesystem::path Nova;      // where the server restores
  std::filesystem::path Anterior;  // where the old database is kept
  static TArquivosRestauracao De(const std::filesystem::path& banco);
};

class TRestauracaoSegura {
 public:
  // servidor: "host[/port]" ("" is the local server); banco: the database file's path.
  TRestauracaoSegura(std::string servidor, std::string senha, std::filesystem::path banco);

  const TArquivosRestauracao& Arquivos() const { return FArquivos; }

  // Space the restored database is expected to take: the larger of the current database and
  // twice the backup file (indexes are rebuilt), plus a tenth.
  static uint64_t EspacoNecessario(uint64_t tamanhoBackup, uint64_t tamanhoBanco);

  // The checks made before a restore starts: a database on this computer, no one attached, room
  // in its folder. Throws (EBancoEmUso, ESemEspaco, std::runtime_error) with the operator's text.
  void Verifica(const std::filesystem::path& fbk);
  void Verifica(uint64_t tamanhoBackup);

  // Verifica, then the restore and the swap; each server line to linha. The old database's new
  // name when there was one. EStopRequested abandons it like any failure.
  std::optional<std::filesystem::path> Executa(const std::filesystem::path& fbk, const TServiceLineFunc& linha);

  // The same for a backup that arrives on entrada (a pipe or socket, read as it comes) while it
  // is still being made: tamanho is its expected size (for the room check), nome names it in the
  // server's messages, cabecalho is what its first bytes said (nullopt: not known). confirma runs
  // after the server's restore and before anything is swapped: it throws when what came through
  // entrada was not the whole, sound backup.
  std::optional<std::filesystem::path> Executa(int entrada, uint64_t tamanho, const std::string& nome,
                                               const std::optional<TFbkHeader>& cabecalho,
                                               const std::function<void()>& confirma, const TServiceLineFunc& linha);

 private:
  std::string Local(const std::filesystem::path& arquivo) const;
  void RemoveNova() const;
  bool EmUso() const;
  void VerificaAbre() const;
  void Restaura(const std::string& fbk, int entrada, const std::optional<TFbkHeader>& cabecalho,
                const TServiceLineFunc& linha);
  std::optional<std::filesystem::path> Troca(const TServiceLineFunc& linha);
  std::optional<std::filesystem::path> RestauraETroca(const std::string& fbk, int entrada,
                                                      const std::optional<TFbkHeader>& cabecalho,
                                                      const std::function<void()>& confirma,
                                                      const TServiceLineFunc& linha);
  static void VoltaOnline(TFbServices& servico, const std::filesystem::path& banco);

  std::string FServidor, FSenha;
  TArquivosRestauracao FArquivos;
  // Restored with a larger cache: the page buffers the database's header must hold again.
  std::optional<uint32_t> FPaginasDoBanco;
};

}  // namespace zarvo
