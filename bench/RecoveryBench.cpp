// Recovery benchmark: from the moment a database is lost to the moment it is back, out of a
// backup in Azurite. The engine is one run of `ZarvoRestore restore-cloud` (pieces fetched three
// at a time and unpacked straight into the server's restore); the baseline does the same steps
// with plain tools one after the other:
//   download  the manifest, then the pieces by three threads of plain Get Blob calls
//   join      cat of the pieces into the archive
//   unzip     unzip of the archive
//   restore   fbsvcmgr action_restore of the backup file (the server reads it by its path)
// The engine pipelines all four, so only its whole figure, `recovery`, stands beside the sum.
// usage: RecoveryBench --database /path/on/server.FDB --work FOLDER [--repeat N]
// FOLDER is made inside a folder the Firebird server can write and removed at the end, and so
// are the Azurite containers the run made. Engine and baseline take turns; medians of N.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <thread>

#include "BenchSupport.h"
#include "PlainUpload.h"
#include "backupset/ConjuntoBackup.h"
#include "cloud/AzureBlobClient.h"
#include "common/Text.h"
#include "common/Zip.h"
#include "firebird/FbServices.h"
#include "identificacao/Identificacao.h"
#include "platform/Settings.h"
#include "platform/TextFiles.h"

extern char** environ;

namespace zarvo::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServer = "127.0.0.1/3050";
constexpr const char* kAzurite = "http://127.0.0.1:10000/";
constexpr const char* kNome = "1-01-seg-vevivuvi";

// A child program run to its end: its status and its peak resident memory.
struct TFilho {
  int Status = -1;
  long long PicoKb = 0;
};

TFilho RodaFilho(const std::vector<std::string>& argv, const std::vector<std::string>& ambiente,
                 const fs::path& saida) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), ambiente.begin(), ambiente.end());
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // A new file each run, never one planted at its name (the work folder is open to the server).
  std::error_code ec;
  fs::remove(saida, ec);
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, saida.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  posix_spawn_file_actions_adddup2(&acoes, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, args[0], &acoes, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&acoes);
  if (rc != 0) throw std::runtime_error("Cannot start " + argv[0] + ": " + std::to_string(rc));
  TFilho r;
  int status = 0;
  struct rusage uso {};
  while (::wait4(pid, &status, 0, &uso) < 0)
    if (errno != EINTR) throw std::runtime_error("Cannot wait for " + argv[0]);
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.PicoKb = uso.ru_maxrss;
  return r;
}

// The manifest, then every piece it names by three threads of plain Get Blob.
void BaixaPlano(TAzureBlobClient& blobs, const std::string& container, const fs::path& pasta) {
  TCloudResponseInfo info;
  if (!blobs.GetBlob(container, std::string(kNome) + ".fmd", pasta / (std::string(kNome) + ".fmd"), info))
    throw std::runtime_error("Get Blob of the manifest: " + info.StatusMessage);
  std::vector<std::string> pecas;
  for (const auto& l : SplitLines(ReadWholeFile(pasta / (std::string(kNome) + ".fmd"))))
    if (!Trim(l).empty()) pecas.push_back(l);
  std::atomic<size_t> proxima{0};
  std::mutex lock;
  std::string erro;
  auto baixa = [&] {
    for (size_t i; (i = proxima++) < pecas.size();) {
      TCloudResponseInfo r;
      if (!blobs.GetBlob(container, pecas[i], pasta / pecas[i], r)) {
        std::lock_guard g(lock);
        erro = "Get Blob " + pecas[i] + ": " + r.StatusMessage;
        proxima = pecas.size();
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kEnviosParalelos; ++i) threads.emplace_back(baixa);
  for (auto& t : threads) t.join();
  if (!erro.empty()) throw std::runtime_error(erro);
}

void Remove(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

int Executa(int argc, char** argv) {
  TOptions opt(argc, argv, {{"database", ""}, {"work", ""}, {"repeat", "3"}});
  const int repeticoes = std::max(1, opt.GetInt("repeat"));
  const std::string banco = opt.Get("database");
  if (!fs::is_regular_file(banco)) throw std::runtime_error("no database at " + banco);
  const std::string contrato = "6" + ZeroEsquerda(static_cast<int>(::getpid() % 10000000), 7);
  const fs::path binarios = fs::canonical("/proc/self/exe").parent_path();
  const std::string zarvoRestore = (binarios / "ZarvoRestore").string();
  if (!fs::exists(zarvoRestore)) throw std::runtime_error(zarvoRestore + " is not built");

  TPasta work(opt.Get("work"));
  TPasta programa(work / "programa");
  TPasta temporaria(work / "tmp");
  // The pieces wait in a folder only root may change, as restore-cloud requires.
  fs::permissions(temporaria.Path(), fs::perms::owner_all);
  TPasta base(work / "base");  // the baseline's download, archive and backup file
  TSettings shipped(fs::path(ZARVO_SOURCE_DIR) / "packaging" / "ZarvoSettings.ini");
  const std::string endpoint = kAzurite + shipped.CloudAccountName();
  TSettings settings(WriteSettings(programa.Path(), {{"Cloud", "BlobEndpoint", endpoint}}));
  const std::string senha = settings.FirebirdDefaultPassword();

  TNuvemDoBench nuvem(settings.CloudAccountName(), settings.CloudAccountKey(), endpoint, contrato);
  TAzureBlobClient& blobs = nuvem.Blobs();
  {
    TCloudResponseInfo info;
    if (!blobs.CreateContainer(contrato, info))
      throw std::runtime_error("cannot create container " + contrato + ": " + std::to_string(info.StatusCode));
  }

  // The backup as the service leaves it in the cloud: the archive of one entry, its pieces and
  // manifest.
  const fs::path fbkOrigem = work / "origem.fbk";
  TFbServices(kServer, "SYSDBA", senha).Backup(banco, fbkOrigem.string(), {});
  const fs::path arquivo = work / (std::string(kNome) + ".zip");
  {
    TZipWriter z(arquivo);
    z.AddFile(fbkOrigem, std::string(kNome) + ".fbk", {});
    z.Commit();
  }
  const uint64_t tamanhoFbk = fs::file_size(fbkOrigem);
  Remove(fbkOrigem);
  EnviaPlano(blobs, contrato, arquivo, kNome, {});
  const uint64_t partes = PartesDoTamanho(fs::file_size(arquivo));
  {
    TCloudResponseInfo info;
    if (!blobs.PutBlockBlob(contrato, NomeManifesto(kNome), TextoManifesto(kNome, partes), {}, info))
      throw std::runtime_error("Put Blob of the manifest: " + std::to_string(info.StatusCode));
  }
  std::cout << "Recovery benchmark: " << banco << " (" << Megabytes(fs::file_size(banco)) << "), backup file "
            << Megabytes(tamanhoFbk) << ", archive " << Megabytes(fs::file_size(arquivo)) << " in " << partes
            << " pieces of 4 MiB, " << repeticoes << (repeticoes == 1 ? " run" : " runs, medians") << std::endl;

  // The database that is lost and brought back; the server writes it.
  const fs::path alvo = work / "ALVO.FDB";
  auto perdeBanco = [&] {
    for (const char* n : {"ALVO.FDB", "ALVO.anterior.FDB", "ALVO.restaurando.FDB"}) Remove(work / n);
    ::sync();
  };
  // fbsvcmgr takes the administrator from the environment, never from its command line.
  ::setenv("ISC_USER", "SYSDBA", 1);
  ::setenv("ISC_PASSWORD", senha.c_str(), 1);

  std::map<std::string, std::vector<TSeconds>> medidas;
  long long pico = 0;
  const fs::path saida = work / "saida.log";
  for (int r = 0; r < repeticoes; ++r) {
    perdeBanco();
    TFilho filho;
    medidas["engine"].push_back(Cronometra([&] {
      filho = RodaFilho({zarvoRestore, "restore-cloud", contrato, kNome, std::string(kServer) + ":" + alvo.string(),
                         "--yes"},
                        {"ZARVO_PROGRAM_DIR=" + programa.Path().string(), "TMPDIR=" + temporaria.Path().string()},
                        saida);
    }));
    if (filho.Status != 0 || !fs::exists(alvo)) {
      std::cerr << ReadWholeFile(saida);
      throw std::runtime_error("restore-cloud failed (status " + std::to_string(filho.Status) + ")");
    }
    pico = std::max(pico, filho.PicoKb);

    perdeBanco();
    for (const auto& e : fs::directory_iterator(base.Path())) fs::remove_all(e.path());
    const fs::path zip = base / (std::string(kNome) + ".zip");
    const fs::path fbk = base / (std::string(kNome) + ".fbk");
    medidas["download"].push_back(Cronometra([&] { BaixaPlano(blobs, contrato, base.Path()); }));
    medidas["join"].push_back(Cronometra([&] {
      std::string cmd = "cat";
      for (uint64_t i = 1; i <= partes; ++i) cmd += " '" + (base / NomePeca(kNome, i)).string() + "'";
      RunProgram({"sh", "-c", cmd + " > '" + zip.string() + "'"});
    }));
    medidas["unzip"].push_back(
        Cronometra([&] { RunProgram({"unzip", "-q", "-o", zip.string(), "-d", base.Path().string()}); }));
    fs::permissions(fbk, fs::perms::others_read, fs::perm_options::add);
    medidas["restore"].push_back(Cronometra([&] {
      RunProgram({"fbsvcmgr", std::string(kServer) + ":service_mgr", "action_restore", "bkp_file", fbk.string(),
                  "dbname", alvo.string(), "res_create"});
    }));
    if (!fs::exists(alvo)) throw std::runtime_error("fbsvcmgr restored nothing");
  }
  perdeBanco();

  auto mediana = [&](const std::string& k) { return Mediana(medidas[k]); };
  std::vector<TLinha> linhas;
  TSeconds somaBase{};
  static const std::pair<const char*, const char*> kFases[] = {
      {"download", "manifest, then 3 threads x plain Get Blob"},
      {"join", "cat of the pieces"},
      {"unzip", "unzip of the archive"},
      {"restore", "fbsvcmgr action_restore of the file"}};
  for (const auto& [fase, ref] : kFases) {
    somaBase += mediana(fase);
    // The engine's phases overlap: it has no figure of its own per phase.
    linhas.push_back({fase, {}, mediana(fase), std::string(ref) + " (engine: pipelined)", false});
  }
  linhas.push_back({"recovery", mediana("engine"), somaBase, "lost to back: restore-cloud vs the four in sequence"});
  PrintTable(std::cout, "Recovery with ZarvoRestore restore-cloud vs plain tools (seconds)", "phase", "engine s",
             linhas);
  std::cout << "target: recovery <= 0.80x of the baseline sum\n";
  std::cout << "peak memory restore-cloud: " << (pico + 1023) / 1024 << " MB (backup file " << Megabytes(tamanhoFbk)
            << ")" << std::endl;
  return 0;
}

}  // namespace
}  // namespace zarvo::bench

int main(int argc, char** argv) {
  try {
    return zarvo::bench::Executa(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "RecoveryBench: " << e.what() << std::endl;
    return 1;
  }
}
