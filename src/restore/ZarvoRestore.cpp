/*
 * Runs the command-line restore tool's subcommands. Executa picks list, download, restore,
 * restore-cloud or status from the first word and hands the rest to the matching method; each
 * returns 0 when done, 1 when it failed and 2 for a wrong command line. The cloud commands open a
 * TBiblioteca, whose logger writes the session's lines to the error stream and records whether any
 * error was logged, which is how a failed listing is noticed. Both restores parse with
 * LeArgumentosRestauracao, ask through Confirma before the restore runs, then run it inside
 * RestauraComMensagens, which turns each kind of exception into a message and an exit status.
 */
#include "restore/ZarvoRestore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <istream>
#include <mutex>
#include <ostream>

#include "common/Clock.h"
#include "common/NumberFormat.h"
#include "common/Text.h"
#include "backupset/ArquivoRestauracao.h"
#include "backupset/BaixaConjunto.h"
#include "backupset/ConjuntoBackup.h"
#include "backupset/ListagemBackups.h"
#include "backupset/RestauracaoNuvem.h"
#include "backupset/SessaoNuvem.h"
#include "backupset/UltimasExecucoes.h"
#include "common/ConfigFile.h"
#include "firebird/FbRestauracaoSegura.h"
#include "firebird/FbServices.h"
#include "platform/ProgramDir.h"
#include "platform/StopRequest.h"
#include "platform/TextFiles.h"
#include "identificacao/Identificacao.h"

namespace zarvo {

namespace {
// A line from the file of last runs may hold a remote peer's words: no terminal control codes.
std::string SemControles(std::string texto) {
  // Tab, newline and the other bytes below 0x20, and DEL, become blanks, so an error prints on one
  // line; bytes from 0x80 up are kept, so UTF-8 text survives.
  for (char& c : texto)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return texto;
}

// The words of the restore commands: their positionals, "--password-setting own|default",
// "--yes" and, where allowed, "--keep DIR". nullopt for a wrong command line.
struct TArgumentosRestauracao {
  // The words that are not options, in their order; their count must equal the command's.
  std::vector<std::string> Posicionais;
  // Propria is true only for "--password-setting own"; Sim is set by "--yes" or "-y".
  bool Propria = false, Sim = false;
  // Set only when the command accepts --keep; given twice, the last one wins.
  std::optional<std::filesystem::path> Guarda;
};
// An option's value is the next word. An option given last with no value, or --keep where it is
// not accepted, is kept as a positional and so counts against the expected number. Example:
// {"a.zip", "srv:/x.fdb", "-y"} with two positionals gives Posicionais {"a.zip", "srv:/x.fdb"} and
// Sim true.
std::optional<TArgumentosRestauracao> LeArgumentosRestauracao(const std::vector<std::string>& args, size_t posicionais,
                                                              bool aceitaGuarda) {
  TArgumentosRestauracao r;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password-setting" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      // Any other setting value makes the whole command line wrong.
      if (v != "own" && v != "default") return std::nullopt;
      r.Propria = v == "own";
    } else if (aceitaGuarda && args[i] == "--keep" && i + 1 < args.size()) {
      r.Guarda = args[++i];
    } else if (args[i] == "--yes" || args[i] == "-y") {
      r.Sim = true;
    } else {
      r.Posicionais.push_back(args[i]);
    }
  }
  // The count must match exactly; too few and too many both give nullopt.
  if (r.Posicionais.size() != posicionais) return std::nullopt;
  return r;
}

// A database given as an absolute path is the local server's.
std::string LocalDoBanco(std::string banco) {
  // "/dados/X.FDB" becomes "localhost:/dados/X.FDB", so ServerName and PathDataBase can split it;
  // SERVER:PATH and relative paths pass unchanged.
  if (!banco.empty() && banco[0] == '/') banco = "localhost:" + banco;
  return banco;
}

// A download's failure carried out of the restore's own messages (not a std::exception, so
// that none of their handlers takes it).
struct TFalhaDeDownload {
  // A copy of the EDownloadBackup that was caught, so falhou can print its message and missing
  // pieces.
  EDownloadBackup Erro;
};
}  // namespace

namespace fs = std::filesystem;

namespace {

// Printed on stderr with status 2 when no argument is given, and on stdout with status 0 for a
// bare --help.
constexpr const char* kUso =
    "usage: ZarvoRestore list [CONTRACT]\n"
    "       ZarvoRestore download CONTRACT NAME DIR\n"
    "       ZarvoRestore restore ARCHIVE|FBK DATABASE [--password-setting own|default] [--yes]\n"
    "       ZarvoRestore status [--json]\n"
    "       ZarvoRestore restore-cloud CONTRACT NAME DATABASE [--keep DIR] [--password-setting own|default] [--yes]\n"
    "       ZarvoRestore COMMAND --help\n";

constexpr const char* kAjudaList =
    "usage: ZarvoRestore list [CONTRACT]\n"
    "Without CONTRACT: the cloud's containers, one per line.\n"
    "With CONTRACT: its backups as the backup browser shows them (copy, branch, day, system,\n"
    "date, name), those kept in a folder of their own included, newest first.\n";

constexpr const char* kAjudaDownload =
    "usage: ZarvoRestore download CONTRACT NAME DIR\n"
    "Downloads the backup NAME of CONTRACT (its manifest, every piece, at most three at a time,\n"
    "missing pieces tried once more) and joins it into DIR/NAME.zip. An incomplete backup is an\n"
    "error naming the missing pieces; no archive is left then.\n";

constexpr const char* kAjudaRestore =
    "usage: ZarvoRestore restore ARCHIVE|FBK DATABASE [--password-setting own|default] [--yes]\n"
    "Restores a backup over DATABASE through the Firebird server's restore service. ARCHIVE (.zip)\n"
    "is extracted beside itself first. DATABASE is written as in the configuration program\n"
    "(SERVER:PATH, e.g. localhost/3050:/dados/DIRORAV.FDB); a bare absolute path means the local\n"
    "server, and the database must be on this computer. The server restores into NAME.restaurando.FDB\n"
    "beside the database; only a complete restore replaces it, once no one is attached, and the\n"
    "previous database is kept as NAME.anterior.FDB (replacing an older one). Any failure, or a\n"
    "stop (Ctrl-C, SIGTERM), leaves the database as it was. It asks before replacing anything unless\n"
    "--yes is given; without a terminal to ask on, --yes is required. The administrator password is\n"
    "the settings' default one unless --password-setting own picks the database's own.\n";

constexpr const char* kAjudaStatus =
    "usage: ZarvoRestore status [--json]\n"
    "The last backup run of every database of ZarvoBackup.ini in each slot with a time, as the\n"
    "service keeps it in UltimasExecucoes.json: database, copy, when it started, its result (OK,\n"
    "the phase that failed, \"nunca executou\", \"antigo\" when older than 26 hours), the archive's\n"
    "size and since when it is in the cloud. --json prints the same as JSON. Exits 0 only when\n"
    "every one of them completed within the last 26 hours.\n";

// The help option counts anywhere, so "restore x y --yes -h" shows help and restores nothing.
bool PedeAjuda(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

// text left-aligned in a column of width characters (UTF-8 counted by characters).
std::string Coluna(const std::string& texto, size_t width) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "Cópia" is 5 characters,
  // not 6 bytes.
  size_t chars = 0;
  for (unsigned char c : texto) chars += (c & 0xC0) != 0x80;
  // At least one blank always follows, even when the text is as wide as the column or wider.
  // Example: Coluna("Dia", 15) is "Dia" and 12 blanks; Coluna("abcdefg", 6) is "abcdefg ".
  return texto + std::string(chars < width ? width - chars : 1, ' ');
}

// A container's top level, then each of its folders (where the service keeps a backup whose name
// lacks the system's name, which the browser does not show).
std::vector<TCloudFilesRef> Listagens(TSessaoNuvem& sessao, const std::string& container, const std::string& path) {
  std::vector<TCloudFilesRef> r;
  // Keeps every listing PercorreListagens reports, in its order; the name passed to the callback
  // is not used.
  PercorreListagens(sessao, container, path, [&](const std::string&, const TCloudFilesRef& l) { r.push_back(l); });
  return r;
}

// The manifests of a listing, as rows of the backup browser.
void Manifestos(const TCloudFileDictionary& listagem, std::vector<TLinhaBackup>& linhas) {
  // Only entries EManifestoListado accepts become rows; any other file of the listing is skipped.
  for (const auto& [chave, f] : listagem)
    if (EManifestoListado(f)) linhas.push_back(LinhaDoManifesto(f));
}

}  // namespace

// Only references are stored: the settings, both streams and the input must outlive the object.
TZarvoRestore::TZarvoRestore(const TSettings& settings, std::ostream& out, std::ostream& err, bool terminal,
                             std::istream& in, bool perguntavel)
    : FSettings(settings), FOut(out), FErr(err), FTerminal(terminal), FIn(in), FPerguntavel(perguntavel) {}

int TZarvoRestore::Executa(const std::vector<std::string>& args) {
  // No arguments is a wrong command line (usage on err, 2); a bare help option is a success (usage
  // on out, 0).
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? FErr : FOut) << kUso;
    return args.empty() ? 2 : 0;
  }
  // The subcommand's own arguments, without its name.
  const std::vector<std::string> resto(args.begin() + 1, args.end());
  if (args[0] == "list") return Lista(resto);
  if (args[0] == "download") return Baixa(resto);
  if (args[0] == "restore") return Restaura(resto);
  if (args[0] == "status") return Situacao(resto);
  if (args[0] == "restore-cloud") return RestauraNuvem(resto);
  // An unknown subcommand is a wrong command line, shown with the usage.
  FErr << "ZarvoRestore: unknown command " << args[0] << "\n" << kUso;
  return 2;
}

namespace {

// The cloud session with its log on stderr; remembers whether an error was logged (a listing
// that failed shows only there).
class TBiblioteca {
 public:
  // FErr, FLock and FErros are declared before FSessao, so they exist before the session's logger
  // can first be called and are destroyed only after the session.
  TBiblioteca(const TSettings& settings, std::ostream& err)
      : FErr(err), FSessao(settings, TCloudOptions{}, [this](const std::string& msg, TCloudLoggerType tipo) {
          const TTimePoint agora = SystemNow();
          std::lock_guard lock(FLock);
          // The whole line is built first and written under the lock, so lines logged at the same
          // time do not interleave.
          FErr << "[" + FormatDate(agora) + " " + FormatTime(agora) + "][" + CloudLoggerTypeName(tipo) + "]: " + msg
               << "\n";
          // Only error-type messages set the flag and nothing clears it, so Erros reports any
          // error since construction, including ones from connecting.
          if (tipo == cltError) FErros = true;
        }) {}
  TSessaoNuvem& Sessao() { return FSessao; }
  bool Erros() {
    std::lock_guard lock(FLock);
    return FErros;
  }

 private:
  std::ostream& FErr;
  std::mutex FLock;
  bool FErros = false;
  TSessaoNuvem FSessao;  // last: its stores end first, their lines still logged
};

}  // namespace

// Takes at most one argument, the contract; more is a wrong command line.
int TZarvoRestore::Lista(const std::vector<std::string>& args) {
  if (PedeAjuda(args)) {
    FOut << kAjudaList;
    return 0;
  }
  if (args.size() > 1) {
    FErr << kAjudaList;
    return 2;
  }
  TBiblioteca b(FSettings, FErr);
  TCloudFileDictionary containers = *b.Sessao().Containers();
  // A failed listing shows only in the log, so the error flag is the test, not an empty result.
  if (b.Erros()) {
    FErr << "ZarvoRestore: the cloud's containers could not be listed\n";
    return 1;
  }
  if (args.empty()) {
    for (const auto& [chave, f] : containers) FOut << f.Name << "\n";
    return 0;
  }
  const std::string contrato = args[0];
  // The container found is used by its own Name and Path from here on, not by the typed word.
  const TCloudFile* c = containers.Find(contrato);
  if (!c) {
    FErr << "ZarvoRestore: there is no container " << contrato << " in the cloud\n";
    return 1;
  }
  std::vector<TLinhaBackup> linhas;
  // Manifests from the top level and from every folder are gathered into one list.
  for (const auto& listagem : Listagens(b.Sessao(), c->Name, c->Path)) Manifestos(*listagem, linhas);
  // Any error while listing fails the command rather than print a partial list.
  if (b.Erros()) {
    FErr << "ZarvoRestore: the backups of " << contrato << " could not be listed\n";
    return 1;
  }
  // Newest first; a stable sort keeps rows with the same time in listing order.
  std::stable_sort(linhas.begin(), linhas.end(),
                   [](const TLinhaBackup& a, const TLinhaBackup& z) { return a.DateTime > z.DateTime; });
  // The last column, the name, is not padded; it is printed as Path + Name, so a backup kept in a
  // folder shows the folder too.
  FOut << Coluna("Copia", 6) << Coluna("Filial", 7) << Coluna("Dia", 15) << Coluna("Sistema", 26) << Coluna("Data", 20)
       << "Nome\n";
  for (const auto& l : linhas)
    FOut << Coluna(l.Copia, 6) << Coluna(l.Filial, 7) << Coluna(l.Dia, 15) << Coluna(l.Sistema, 26)
         << Coluna(FormatDateTime(l.DateTime), 20) << l.Path + l.Name << "\n";
  return 0;
}

int TZarvoRestore::Baixa(const std::vector<std::string>& args) {
  if (PedeAjuda(args)) {
    FOut << kAjudaDownload;
    return 0;
  }
  // Exactly three arguments: contract, name and target folder.
  if (args.size() != 3) {
    FErr << kAjudaDownload;
    return 2;
  }
  const std::string &contrato = args[0], &nome = args[1], &pasta = args[2];
  std::error_code ec;
  // The error_code form makes a missing or unreadable path a plain "not a folder", checked before
  // any connection is made.
  if (!fs::is_directory(pasta, ec)) {
    FErr << "ZarvoRestore: " << pasta << " is not a folder\n";
    return 1;
  }
  TBiblioteca b(FSettings, FErr);
  if (!b.Sessao().Conecta()) {
    FErr << "ZarvoRestore: no connection to the cloud\n";
    return 1;
  }
  // The manifest at the container's top level, or in the backup's own folder.
  TCloudFilesRef listagem = std::make_shared<TCloudFileDictionary>();
  // The first listing that holds NAME.fmd wins; the rest are not looked at.
  for (const auto& l : Listagens(b.Sessao(), contrato, ""))
    if (l->Find(nome + ".fmd")) {
      listagem = l;
      break;
    }
  if (!listagem->Find(nome + ".fmd")) {
    // "(the listing failed)" is added only when the log saw an error, because then the backup may
    // exist after all.
    FErr << "ZarvoRestore: there is no backup " << nome << " in " << contrato
         << (b.Erros() ? " (the listing failed)" : "") << "\n";
    return 1;
  }

  // Progress: pieces whose file is complete (a download appears under its name only then).
  std::vector<std::string> arquivos;
  const auto inicio = std::chrono::steady_clock::now();
  // Starts one second before the start, so the first pulse is not held back by the 200 ms limit.
  auto ultimo = inicio - std::chrono::seconds(1);
  bool mostrou = false;
  auto progresso = [&](bool fim) {
    const auto agora = std::chrono::steady_clock::now();
    // Shown only when err is a terminal and the pieces are known, and at most every 200 ms, except
    // the final call, which always draws.
    if (!FTerminal || arquivos.empty() || (!fim && agora - ultimo < std::chrono::milliseconds(200))) return;
    ultimo = agora;
    size_t feitas = 0;
    uint64_t bytes = 0;
    for (const auto& a : arquivos) {
      std::error_code e;
      auto n = fs::file_size(a, e);
      // A piece whose size can be read counts as done and adds its size to the total.
      if (!e) {
        ++feitas;
        bytes += n;
      }
    }
    // The rate is bytes over elapsed seconds: 30 MB after 10 s shows 3 MB/s; with no elapsed time
    // it is 0.
    const double s = std::chrono::duration<double>(agora - inicio).count();
    // The carriage return redraws the same line; the trailing blanks wipe what a longer earlier
    // line left.
    FErr << "\rpieces " << feitas << "/" << arquivos.size() << ", " << FormatMegas(bytes) << ", "
         << FormatMegas(s > 0 ? static_cast<uint64_t>(static_cast<double>(bytes) / s) : 0) << "/s   " << std::flush;
    // Remembered so that a newline ends the progress line before any later message.
    mostrou = true;
  };
  TEventosDownload eventos;
  eventos.Partes = [&](const std::vector<TCloudFile>& partes, const std::string& d) {
    for (const auto& p : partes) arquivos.push_back(d + p.Name);
  };
  eventos.Pulso = [&] { progresso(false); };
  try {
    // BaixaBackup works from the listing found above, which may be a folder's rather than the top
    // level's.
    auto arquivo = BaixaBackup(*b.Sessao().Store(), nome, pasta, listagem, eventos);
    progresso(true);
    if (mostrou) FErr << "\n";
    // nullopt from BaixaBackup means no archive was made: a failure.
    if (!arquivo) {
      FErr << "ZarvoRestore: nothing was downloaded\n";
      return 1;
    }
    // Only the archive's path goes to stdout, so a script can capture it.
    FOut << arquivo->string() << "\n";
    return 0;
  } catch (const EDownloadBackup& e) {
    if (mostrou) FErr << "\n";
    FErr << "ZarvoRestore: " << e.what();
    if (!e.Faltando.empty()) {
      FErr << " Missing:";
      for (const auto& f : e.Faltando) FErr << " " << f;
    }
    FErr << "\n";
    return 1;
  } catch (const std::exception& e) {
    if (mostrou) FErr << "\n";
    FErr << "ZarvoRestore: the download of " << nome << " failed: " << e.what() << "\n";
    return 1;
  }
}

int TZarvoRestore::Restaura(const std::vector<std::string>& args) {
  if (PedeAjuda(args)) {
    FOut << kAjudaRestore;
    return 0;
  }
  // Two positionals, archive and database; --keep is not accepted here and so makes the count
  // wrong.
  const auto argumentos = LeArgumentosRestauracao(args, 2, false);
  if (!argumentos) {
    FErr << kAjudaRestore;
    return 2;
  }
  const auto& posicionais = argumentos->Posicionais;
  const bool propria = argumentos->Propria, sim = argumentos->Sim;
  const std::string banco = LocalDoBanco(posicionais[1]);
  const std::string servidor = ServerName(banco), caminho = PathDataBase(banco);
  // A database that gives no path is a wrong command line.
  if (caminho.empty()) {
    FErr << "ZarvoRestore: the database must be SERVER:PATH or an absolute path\n" << kAjudaRestore;
    return 2;
  }
  const fs::path escolhido = posicionais[0];
  std::error_code ec;
  // Only existence is checked here; whether the file can be used is left to ArquivoDeRestauracao.
  if (!fs::exists(escolhido, ec)) {
    FErr << "ZarvoRestore: Cópia de Segurança Inexistente! (" << escolhido.string() << ")\n";
    return 1;
  }
  // The question comes before extraction, so a "no" leaves no extracted files; a value means exit
  // with that status now.
  if (auto saida = Confirma(sim, banco, PerguntaRestauracao(escolhido, banco))) return *saida;
  fs::path fbk;
  try {
    // A .zip is extracted beside itself and the .fbk inside is returned; a failure here exits 1
    // before the server is touched.
    fbk = ArquivoDeRestauracao(escolhido);
  } catch (const std::exception& e) {
    FErr << "ZarvoRestore: " << e.what() << " (" << escolhido.string() << ")\n";
    return 1;
  }
  // The password comes from the settings: the database's own only with --password-setting own.
  const std::string senha = TSenhasBanco(FSettings).SenhaBanco(propria);
  // Run inside RestauraComMensagens, so every failure is turned into a message and status; each
  // server line is flushed as it comes, and the returned path names the kept previous database.
  return RestauraComMensagens(banco, [&]() -> std::optional<fs::path> {
    TRestauracaoSegura restauracao(servidor, senha, caminho);
    return restauracao.Executa(fbk, [&](const std::string& l) { FOut << l << "\n" << std::flush; });
  });
}

std::optional<int> TZarvoRestore::Confirma(bool sim, const std::string& banco, const std::string& pergunta) {
  // With --yes nothing is asked and the caller goes on.
  if (sim) return std::nullopt;
  if (!FPerguntavel) {
    FErr << "ZarvoRestore: restore replaces " << banco
         << " and there is no terminal to ask on: give --yes to confirm. Nothing was changed.\n";
    // Without a terminal to ask on, a missing --yes is a wrong command line (2), not a failure.
    return 2;
  }
  FErr << pergunta << "\nContinuar? [s/N] " << std::flush;
  std::string resposta;
  // At the end of input the answer stays empty, which counts as no.
  std::getline(FIn, resposta);
  resposta = LowerCase(Trim(resposta));
  // Case and surrounding blanks are ignored: " Sim " and "Y" both go on; anything else exits 1.
  if (resposta == "s" || resposta == "sim" || resposta == "y" || resposta == "yes") return std::nullopt;
  FErr << "ZarvoRestore: nada foi alterado.\n";
  return 1;
}

int TZarvoRestore::RestauraComMensagens(const std::string& banco,
                                        const std::function<std::optional<fs::path>()>& executa) {
  std::optional<fs::path> anterior;
  // Only exceptions derived from std::exception are caught here; anything else, such as
  // TFalhaDeDownload, passes through to the caller.
  try {
    anterior = executa();
  } catch (const EStopRequested&) {
    FErr << "ZarvoRestore: a restauração foi interrompida; o banco " << banco << " não foi alterado.\n";
    return 1;
  } catch (const EBancoEmUso&) {
    FErr << "ZarvoRestore: Sistema Em Execução. Favor Finalizá-lo! (" << banco << " está em uso)\n";
    return 1;
  } catch (const EFirebird& e) {
    // A server error about a database in use gets the same wording as EBancoEmUso.
    if (e.DatabaseInUse())
      FErr << "ZarvoRestore: Sistema Em Execução. Favor Finalizá-lo! (" << e.what() << ")\n";
    else
      FErr << "ZarvoRestore: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    FErr << "ZarvoRestore: " << e.what() << "\n";
    return 1;
  }
  // The success message is built from the path of the kept previous database, when there is one.
  FOut << MensagemSucesso(anterior) << "\n";
  return 0;
}

namespace {

constexpr const char* kAjudaRestoreCloud =
    "usage: ZarvoRestore restore-cloud CONTRACT NAME DATABASE [--keep DIR] [--password-setting own|default] [--yes]\n"
    "Restores the cloud backup NAME of CONTRACT over DATABASE in one step: its pieces are fetched (at most\n"
    "three at a time, each checked against the store's MD5) and unpacked in order straight into the\n"
    "Firebird server's restore service; no archive or backup file is written unless --keep DIR is given\n"
    "(DIR/NAME.zip is then kept). The restore is the one of `restore`: only a complete restore of a\n"
    "whole, sound backup replaces DATABASE (the previous one kept as NAME.anterior.FDB); a missing or\n"
    "damaged piece, any failure or a stop leaves it as it was. It asks first unless --yes is given.\n";

}  // namespace

int TZarvoRestore::RestauraNuvem(const std::vector<std::string>& args) {
  if (PedeAjuda(args)) {
    FOut << kAjudaRestoreCloud;
    return 0;
  }
  // Three positionals, contract, name and database; --keep DIR is accepted here.
  const auto argumentos = LeArgumentosRestauracao(args, 3, true);
  if (!argumentos) {
    FErr << kAjudaRestoreCloud;
    return 2;
  }
  const auto& posicionais = argumentos->Posicionais;
  const bool propria = argumentos->Propria, sim = argumentos->Sim;
  TOpcoesRestauracaoNuvem opcoes;
  opcoes.Guarda = argumentos->Guarda;
  const std::string &contrato = posicionais[0], &nome = posicionais[1];
  const std::string banco = LocalDoBanco(posicionais[2]);
  const std::string servidor = ServerName(banco), caminho = PathDataBase(banco);
  if (caminho.empty()) {
    FErr << "ZarvoRestore: the database must be SERVER:PATH or an absolute path\n" << kAjudaRestoreCloud;
    return 2;
  }
  std::error_code ec;
  // The keep folder is checked before connecting, so a wrong one fails without any cloud traffic.
  if (opcoes.Guarda && !fs::is_directory(*opcoes.Guarda, ec)) {
    FErr << "ZarvoRestore: " << opcoes.Guarda->string() << " is not a folder\n";
    return 1;
  }
  TBiblioteca b(FSettings, FErr);
  if (!b.Sessao().Conecta()) {
    FErr << "ZarvoRestore: no connection to the cloud\n";
    return 1;
  }
  // The manifest at the container's top level, or in the backup's own folder.
  std::optional<TCloudFile> manifesto;
  for (const auto& l : Listagens(b.Sessao(), contrato, ""))
    if (const TCloudFile* f = l->Find(nome + ".fmd"); f && f->FileType == cftFile) {
      manifesto = *f;
      break;
    }
  if (!manifesto) {
    FErr << "ZarvoRestore: there is no backup " << nome << " in " << contrato
         << (b.Erros() ? " (the listing failed)" : "") << "\n";
    return 1;
  }
  // Used both when the set cannot be read and when its pieces fail during the restore; always
  // exits 1 and says the database was not changed.
  auto falhou = [&](const EDownloadBackup& e) {
    FErr << "ZarvoRestore: " << e.what();
    if (!e.Faltando.empty()) {
      FErr << " Missing:";
      for (const auto& f : e.Faltando) FErr << " " << f;
    }
    FErr << " O banco " << banco << " não foi alterado.\n";
    return 1;
  };
  TConjuntoNuvem conjunto;
  try {
    // The set is read from the manifest before asking, so a missing or broken backup fails before
    // the question.
    conjunto = LeConjuntoNuvem(*b.Sessao().Store(), nome, *manifesto, opcoes.Temporaria);
  } catch (const EDownloadBackup& e) {
    return falhou(e);
  } catch (const std::exception& e) {
    FErr << "ZarvoRestore: " << e.what() << "\n";
    return 1;
  }
  // The question names the backup as contract/path/name with the manifest's date and time.
  if (auto saida = Confirma(sim, banco,
                            PerguntaRestauracao(contrato + "/" + manifesto->Path + nome,
                                                FormatDateTime(manifesto->DateTime), banco)))
    return *saida;
  const std::string senha = TSenhasBanco(FSettings).SenhaBanco(propria);
  // Only the wrapper is caught here; every other failure has already become a status inside
  // RestauraComMensagens.
  try {
    return RestauraComMensagens(banco, [&]() -> std::optional<fs::path> {
      TRestauracaoSegura restauracao(servidor, senha, caminho);
      try {
        return RestauraDaNuvem(*b.Sessao().Store(), conjunto, restauracao, opcoes,
                               [&](const std::string& l) { FOut << l << "\n" << std::flush; });
      } catch (const EDownloadBackup& e) {
        throw TFalhaDeDownload{e};  // said as the download's own failure, past the restore's messages
      }
    });
  } catch (const TFalhaDeDownload& f) {
    return falhou(f.Erro);
  }
}

}  // namespace zarvo

namespace zarvo {

namespace {

// Fixed lowercase keys for the JSON "situacao" field, apart from the wording of TextoSituacao.
const char* ChaveSituacao(ESituacao s) {
  switch (s) {
    case ESituacao::Ok:
      return "ok";
    case ESituacao::Falhou:
      return "falhou";
    case ESituacao::Adiado:
      return "adiado";
    case ESituacao::Incompleto:
      return "incompleto";
    case ESituacao::NuncaExecutou:
      return "nunca_executou";
    case ESituacao::Antigo:
      return "antigo";
  }
  // Reached only for a value outside the enumerators; it gives an empty key.
  return "";
}

nlohmann::json DataOuNulo(const std::optional<TTimePoint>& t) {
  // An absent time is JSON null, never an empty string.
  return t ? nlohmann::json(DataHoraUtc(*t)) : nlohmann::json(nullptr);
}

}  // namespace

int TZarvoRestore::Situacao(const std::vector<std::string>& args) {
  if (PedeAjuda(args)) {
    FOut << kAjudaStatus;
    return 0;
  }
  bool comoJson = false;
  // "--json" is the only word accepted, and it may be repeated; anything else is a wrong command
  // line.
  for (const auto& a : args) {
    if (a != "--json") {
      FErr << kAjudaStatus;
      return 2;
    }
    comoJson = true;
  }
  // The folder set by DefinePasta, or the program's own folder.
  const fs::path pasta = FPasta ? *FPasta : ProgramDir();
  const fs::path ini = pasta / kConfigFileName;
  std::optional<std::string> texto;
  try {
    // The service's own rule: a configuration another account could have written is not read.
    texto = ReadTrustedFile(ini, 1 << 20);
  } catch (const std::exception& e) {
    FErr << "ZarvoRestore: " << e.what() << "\n";
    return 1;
  }
  if (!texto) {
    FErr << "ZarvoRestore: there is no " << ini.string() << "\n";
    return 1;
  }
  TTblBanco bancos;
  // The table is recreated empty before LerBancos fills it from the same text the slots are read
  // from.
  bancos.Recreate();
  LerBancos(*texto, bancos);
  const THorario horario = LerSlotsDoTexto(*texto).Horario;

  const fs::path arquivo = pasta / kArquivoUltimasExecucoes;
  std::error_code ec;
  // symlink_status does not follow a link, so a link counts as present; an error counts as absent.
  const bool existe = fs::exists(fs::symlink_status(arquivo, ec));
  std::string motivo;
  // A reason that the file could not be read goes into motivo; the rows are still built and shown.
  const auto execucoes = LeUltimasExecucoes(pasta, &motivo);
  // The clock set by DefineRelogio decides what counts as old.
  const auto linhas = SituacaoDasExecucoes(bancos, horario, execucoes, FNow());
  // ok needs the file present, no read error, at least one row and every row Ok; with two rows,
  // one of them Antigo, the exit is 1.
  bool ok = existe && motivo.empty() && !linhas.empty();
  for (const auto& l : linhas) ok = ok && l.Situacao == ESituacao::Ok;
  // All three messages may print, and the table or JSON still follows.
  if (!existe) FErr << "ZarvoRestore: there is no " << arquivo.string() << ": the service has not run a backup yet\n";
  if (!motivo.empty()) FErr << "ZarvoRestore: " << motivo << "\n";
  if (linhas.empty()) FErr << "ZarvoRestore: " << ini.string() << " has no database with a backup time\n";

  if (comoJson) {
    nlohmann::json lista = nlohmann::json::array();
    for (const auto& l : linhas) {
      const TUltimaExecucao* e = l.Execucao;
      // Without a run (no Execucao) every run field is null; a size of 0 is null too.
      lista.push_back({{"banco", l.Nome},
                       {"local", l.Banco},
                       {"copia", l.Slot},
                       {"horario", l.Horario},
                       {"situacao", ChaveSituacao(l.Situacao)},
                       {"resultado", TextoSituacao(l)},
                       {"fase", l.Fase ? nlohmann::json(ChaveFase(*l.Fase)) : nlohmann::json(nullptr)},
                       {"inicio", e ? nlohmann::json(DataHoraUtc(e->Inicio)) : nlohmann::json(nullptr)},
                       {"fim", e ? DataOuNulo(e->Fim) : nlohmann::json(nullptr)},
                       {"tamanho", e && e->Tamanho ? nlohmann::json(e->Tamanho) : nlohmann::json(nullptr)},
                       {"publicado", e ? DataOuNulo(e->Publicado) : nlohmann::json(nullptr)},
                       {"erro", e && !e->Erro.empty() ? nlohmann::json(e->Erro) : nlohmann::json(nullptr)}});
    }
    const nlohmann::json doc = {{"ok", ok}, {"arquivo", arquivo.string()}, {"execucoes", lista}};
    // Indented by two, and bytes that are not valid UTF-8 are replaced instead of making dump
    // throw.
    FOut << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return ok ? 0 : 1;
  }

  // Columns stand at least two blanks apart, so that a script can cut them.
  size_t largura = 7;
  // The name column is at least 7 wide, or the longest name plus two: names "A" and "ContabilX"
  // give 11. The width is counted in bytes and Coluna counts characters, so an accented name gets
  // extra blanks, never fewer than two.
  for (const auto& l : linhas) largura = std::max(largura, l.Nome.size() + 2);
  FOut << Coluna("Banco", largura) << Coluna("Copia", 7) << Coluna("Última execução", 21) << Coluna("Resultado", 23)
       << Coluna("Arquivo", 12) << "Na nuvem desde\n";
  for (const auto& l : linhas) {
    const TUltimaExecucao* e = l.Execucao;
    // "-" stands for no run, no size and no publication time.
    FOut << Coluna(l.Nome, largura) << Coluna(std::to_string(l.Slot), 7)
         << Coluna(e ? FormatDateTime(e->Inicio) : "-", 21) << Coluna(TextoSituacao(l), 23)
         << Coluna(e && e->Tamanho ? FormatMegas(e->Tamanho) : "-", 12)
         << (e && e->Publicado ? FormatDateTime(*e->Publicado) : "-") << "\n";
  }
  // What failed, in the run log's words.
  for (const auto& l : linhas)
    if (l.Execucao && !l.Execucao->Erro.empty() && l.Situacao != ESituacao::Ok)
      FOut << l.Nome << " (cópia " << l.Slot << "): " << SemControles(l.Execucao->Erro) << "\n";
  return ok ? 0 : 1;
}

}  // namespace zarvo
