// ZarvoRestore: lists the cloud's backups, downloads one and restores a backup over a database
// from a terminal, through the steps the configuration program uses too (src/backupset), and
// shows the service's last runs. One run, one subcommand; the exit status is 0 only when it did
// all it was asked (for status: when every last run is complete and recent).
#pragma once

#include <filesystem>
#include <iosfwd>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "platform/Settings.h"

namespace zarvo {

class TZarvoRestore {
 public:
  // out gets the results, err the progress and the errors; terminal: err is a terminal. in
  // answers questions when it is a terminal (perguntavel), otherwise nothing is asked.
  TZarvoRestore(const TSettings& settings, std::ostream& out, std::ostream& err, bool terminal, std::istream& in,
                bool perguntavel);

  // args without the program name. 0: done; 1: failed; 2: a wrong command line.
  int Executa(const std::vector<std::string>& args);

  // The program folder whose last runs "status" shows (default: ProgramDir()), and its clock.
  void DefinePasta(std::filesystem::path pasta) { FPasta = std::move(pasta); }
  void DefineRelogio(TNowFunc now) { FNow = std::move(now); }

 private:
  int Lista(const std::vector<std::string>& args);
  int Baixa(const std::vector<std::string>& args);
  int Restaura(const std::vector<std::string>& args);
  int Situacao(const std::vector<std::string>& args);
  int RestauraNuvem(const std::vector<std::string>& args);
  // Runs a restore and says how it ended: 0 after the success message, 1 after the error.
  // Without --yes: the question on the terminal; nullopt to go on, or the exit status when the
  // answer (or the lack of a terminal) says no.
  std::optional<int> Confirma(bool sim, const std::string& banco, const std::string& pergunta);
  int RestauraComMensagens(const std::string& banco,
                           const std::function<std::optional<std::filesystem::path>()>& executa);

  const TSettings& FSettings;
  std::ostream& FOut;
  std::ostream& FErr;
  bool FTerminal;
  std::istream& FIn;
  bool FPerguntavel;
  std::optional<std::filesystem::path> FPasta;
  TNowFunc FNow = SystemNow;
};

}  // namespace zarvo
