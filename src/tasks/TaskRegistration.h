// ZarvoTasks: the stand-in for the task scheduler's "/create /tn NAME /xml FILE /f" and
// "/delete /tn NAME /f". A restart task definition becomes a systemd timer (daily, at its start
// boundary's time of day) and a oneshot service that runs the restart batch, each
// "sc stop|start NAME" line as "systemctl stop|start NAME.service". Only the restart batch of
// the program folder and only the backup service are accepted; nothing else from the batch is
// ever run. Only our own task names ("Zarvo Backup N") are created or deleted.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zarvo {

// A definition, batch or command line that is refused; nothing has been written.
class ETarefaRecusada : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TPedidoTarefa {
  bool Apaga = false;               // "/delete" rather than "/create"
  std::string Nome;                 // "Zarvo Backup 1"
  std::filesystem::path Definicao;  // the task definition file (to create)
  bool Substitui = false;           // "/f"
};
// The command line after the program name; switches led by "/" or "-", any case.
TPedidoTarefa LerPedidoTarefa(const std::vector<std::string>& args);

// What a definition and its batch come to.
struct TTarefaSystemd {
  std::string Unidade;                          // "zarvo-task-1"
  std::string Horario;                          // "hh:mm:ss"
  std::vector<std::vector<std::string>> Acoes;  // verb and unit of each line, in order
  std::string TextoTimer() const;
  std::string TextoServico() const;
};

inline constexpr const char* kServicoReiniciado = "ZarvoBackup";

// Reads the definition and the batch file it names, which must be programDir's restart batch;
// raises ETarefaRecusada with the reason (never with the files' content).
TTarefaSystemd LerTarefa(const TPedidoTarefa& pedido, const std::filesystem::path& programDir);

using TExecutaComando = std::function<int(const std::vector<std::string>& argv)>;

// Writes both units into unitDir and activates the timer. Returns 0 when all is done, 1 when
// the units are written but systemctl failed (the reason goes to err); raises for a refused
// task or a unit that cannot be written (nothing written then).
int RegistraTarefa(const TPedidoTarefa& pedido, const std::filesystem::path& programDir,
                   const std::filesystem::path& unitDir, const TExecutaComando& executa, std::ostream& err);

// Stops and disables the task's timer, removes both units and reloads systemd, so that the task
// never fires again. A task that is not there is already deleted: 0. 1 when a systemctl step
// failed (the reason goes to err; the files are removed all the same); raises for a name that
// is not ours or a unit that cannot be removed.
int ApagaTarefa(const TPedidoTarefa& pedido, const std::filesystem::path& unitDir, const TExecutaComando& executa,
                std::ostream& err);

}  // namespace zarvo
