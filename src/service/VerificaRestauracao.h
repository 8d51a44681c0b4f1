// The optional test restore of a backup: the server restores the backup file into a scratch
// database in a folder of its own, the database is opened and every table counted, and the
// folder goes again — whatever happens, also when the program is stopped meanwhile.
#pragma once

#include <filesystem>
#include <string>

namespace zarvo {

// Scratch folders start so; one left by a killed run is removed by the next run.
inline constexpr const char* kPrefixoVerificacao = ".zarvo-verify-";

struct TVerificacao {
  bool Ok = false;
  int Tabelas = 0;
  double Segundos = 0;
  std::string Erro;  // the server's message when not Ok
};

// server and senha as for the backup; fbk is read here (from fd when one is given, already
// checked by the caller) and handed to the server; pasta: where the scratch folder is made, a
// folder only root may write (the program folder), the scratch folder itself handed to the
// server's account conta. EStopRequested passes through, after cleanup.
TVerificacao VerificaRestauracao(const std::string& server, const std::string& senha, const std::filesystem::path& fbk,
                                 const std::filesystem::path& pasta, const std::string& conta = "firebird",
                                 int fd = -1);

}  // namespace zarvo
