// Backup benchmark: the service engine's backup run of one database (server backup, copy to
// the slot folder, packing, cut-and-upload to Azurite, report to a fake web service), phase
// by phase, beside the same work done by plain tools in the same run on the same bytes:
//   backup    TFbServices::Backup alone (same server, same options)
//   copia     cp of the engine's backup file
//   compacta  zip -6 of that copy (and its removal, as the engine removes its copy)
//   envio     the engine's archive cut in the same 4 MiB pieces, put by three threads
// usage: BackupBench --database /path/on/server.FDB --work FOLDER [--contract NNNNNNNN]
//                    [--verify-restore 0|1] [--repeat N]
// With N runs (engine, then baselines, taking turns) each figure is the median of its N.
// FOLDER is made and must be inside a folder the Firebird server can write; it is removed
// at the end, and so are the Azurite containers the run made.
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "BenchSupport.h"
#include "PlainUpload.h"
#include "cloud/AzureBlobClient.h"
#include "cloud/CloudOptions.h"
#include "common/Text.h"
#include "firebird/FbServices.h"
#include "identificacao/Identificacao.h"
#include "platform/TextFiles.h"
#include "service/Principa.h"
#include "support/FakeWebService.h"

namespace zarvo::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServer = "127.0.0.1/3050";
// Counts the rows of every table of database $1 with isql ($2: SYSDBA's password).
constexpr const char* kContaTabelas =
    "set -e; t=$(printf 'set list on;\\nselect trim(rdb$relation_name) as T from rdb$relations where "
    "coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null;\\n' | isql-fb -q -user SYSDBA -password \"$2\" "
    "\"$1\" | sed -n 's/^T *//p'); for n in $t; do printf 'select count(*) from \"%s\";\\n' \"$n\"; done | "
    "isql-fb -q -user SYSDBA -password \"$2\" \"$1\" >/dev/null";
constexpr const char* kAzurite = "http://127.0.0.1:10000/";

// Lines of the run log that tell of a failure; the timing of a failed run means nothing.
std::vector<std::string> Falhas(TFrmPrincipal& engine) {
  std::vector<std::string> r;
  for (const auto& l : engine.RunLog().Linhas())
    if (l.find("Erro") != std::string::npos || l.find("ERROR") != std::string::npos ||
        l.find(" - EnviaBackupAzure - ") != std::string::npos || l.find(" - ServiceStart - ") != std::string::npos)
      r.push_back(l);
  return r;
}

int Executa(int argc, char** argv) {
  std::string contratoPadrao = "9" + ZeroEsquerda(static_cast<int>(::getpid() % 10000000), 7);
  TOptions opt(
      argc, argv,
      {{"database", ""}, {"work", ""}, {"contract", contratoPadrao}, {"verify-restore", "0"}, {"repeat", "1"}});
  const int repeticoes = std::max(1, opt.GetInt("repeat"));
  const bool verifica = opt.Get("verify-restore") == "1";
  const std::string banco = opt.Get("database");
  const std::string contrato = opt.Get("contract");
  if (!fs::is_regular_file(banco)) throw std::runtime_error("no database at " + banco);

  test::TFakeWebService web;
  TPasta work(opt.Get("work"));
  TPasta programa(work / "programa");
  TPasta base(work / "base");
  const fs::path destino = work / "destino";

  TSettings shipped(fs::path(ZARVO_SOURCE_DIR) / "packaging" / "ZarvoSettings.ini");
  const std::string endpoint = kAzurite + shipped.CloudAccountName();
  TSettings settings(WriteSettings(programa.Path(), {{"WebService", "Host", web.Host()},
                                                     {"Cloud", "BlobEndpoint", endpoint},
                                                     {"Backup", "VerifyRestore", verifica ? "1" : "0"},
                                                     {"Firebird", "ServerBackupFolder", programa.Path().string()}}));
  WriteFileAtomic(programa / kConfigFileName,
                  "[TFrmPrincipal]\r\nBanco01=" + std::string(kServer) + ":" + banco +
                      "\r\nNomeBackup01=\r\nAutentica01=Nao\r\nWeb01=N\r\nFilial01=1\r\nContrato01=" + contrato +
                      "\r\nVersaoFB01=\r\nBackup=" + destino.string() +
                      "\r\nHora=  :  :  \r\nBackup2=\r\nHora2=  :  :  \r\nBackup3=\r\nHora3=  :  :  \r\n",
                  kModoPrivado);

  TNuvemDoBench nuvem(settings.CloudAccountName(), settings.CloudAccountKey(), endpoint, contrato);
  TAzureBlobClient& blobs = nuvem.Blobs();
  const std::string& containerPlano = nuvem.Plano();

  std::cout << "Backup benchmark: " << banco << " (" << Megabytes(fs::file_size(banco)) << "), " << repeticoes
            << (repeticoes == 1 ? " run" : " runs, medians") << std::endl;

  // The engine's runs, phase by phase.
  std::map<std::string, TSeconds> fases;
  std::map<std::string, std::vector<TSeconds>> medidas;  // each phase, each run (engine and baselines)
  std::map<std::string, long long> picos;                // of the first turn
  bool primeiraVolta = true;
  TFrmPrincipal::TSeams seams;
  seams.ObservaFase = [&](const std::string& fase, std::chrono::steady_clock::duration t) {
    fases[fase] = std::chrono::duration_cast<TSeconds>(t);
    // Memory from the first turn only: later ones start from what the baselines left resident.
    if (primeiraVolta) picos[fase] = PicoMb();
    ZeraPico();
  };
  TFrmPrincipal engine(settings, programa.Path(), seams);
  engine.CarregaIni();
  static const char* kFases[] = {"backup", "copia", "compacta", "envio", "relatorio"};
  std::string nome;
  fs::path fbk, arquivo;
  uint64_t partes = 0;
  const std::string senha = settings.FirebirdDefaultPassword();
  const fs::path fbkBase = base / "base.FBK";
  const fs::path copia = base / "copia.fbk";
  const fs::path zipBase = base / "copia.zip";
  // Engine and baselines take turns, so that the host's swings of speed fall on both.
  for (int r = 0; r < repeticoes; ++r) {
    fases.clear();
    // Neither side pays alone for reading the database from the disk: the engine runs first,
    // the baselines after it, so the file is read into memory before either.
    RunProgram({"dd", "if=" + banco, "of=/dev/null", "bs=4M", "status=none"});
    ::sync();
    ZeraPico();
    engine.ExecutaBackup(1);
    QCoreApplication::processEvents();  // the upload threads' log lines
    auto falhas = Falhas(engine);
    for (const char* f : kFases)
      if (!fases.count(f)) falhas.push_back(std::string("phase \"") + f + "\" was not reported");
    if (verifica && !fases.count("verificacao")) falhas.push_back("phase \"verificacao\" was not reported");
    if (!falhas.empty()) {
      for (const auto& l : engine.RunLog().Linhas()) std::cerr << l << "\n";
      throw std::runtime_error("the engine's backup run failed: " + falhas.front());
    }
    for (const auto& [fase, t] : fases) medidas[fase].push_back(t);
    primeiraVolta = false;
    nome = engine.mNomeArq();
    fbk = programa / (nome + ".FBK");
    arquivo = destino / LowerCase(nome + ".zip");
    partes = fs::file_size(arquivo) / TFrmPrincipal::kTamanhoParte + 1;
    {
      TCloudResponseInfo info;
      auto itens = blobs.ListBlobs(contrato, {}, info);
      size_t n = 0;
      if (itens)
        for (const auto& i : *itens) n += i.Name.find(LowerCase(nome)) != std::string::npos;
      if (n != partes + 1)
        throw std::runtime_error("the cloud holds " + std::to_string(n) + " of the " + std::to_string(partes + 1) +
                                 " objects of the upload");
    }

    // The baselines, in the same order, on the same bytes.
    ::sync();
    for (const auto& p : {fbkBase, copia, zipBase}) fs::remove(p);
    medidas["base backup"].push_back(
        Cronometra([&] { TFbServices(kServer, "SYSDBA", senha).Backup(banco, fbkBase.string(), {}); }));
    medidas["base copia"].push_back(Cronometra([&] { RunProgram({"cp", fbk.string(), copia.string()}); }));
    medidas["base compacta"].push_back(Cronometra([&] {
      RunProgram({"zip", "-6", "-q", "-j", zipBase.string(), copia.string()});
      fs::remove(copia);
    }));
    if (verifica) {
      // The server's own restore of the same kind of file, then every table counted with plain
      // queries: what the test restore does, without its scratch folder and its checks.
      const fs::path restaurado = base / "VERIFICACAO.FDB";
      fs::remove(restaurado);
      const std::string local = std::string(kServer) + ":" + restaurado.string();
      medidas["base verificacao"].push_back(Cronometra([&] {
        RunProgram({"fbsvcmgr", "127.0.0.1/3050:service_mgr", "user", "SYSDBA", "password", senha, "action_restore",
                    "bkp_file", fbkBase.string(), "dbname", restaurado.string(), "res_replace"});
        RunProgram({"bash", "-c", kContaTabelas, "conta", local, senha});
      }));
      fs::remove(restaurado);
    }
    medidas["base put"].push_back(EnviaPlano(blobs, containerPlano, arquivo, LowerCase(nome), {}));
    medidas["base envio"].push_back(EnviaPlano(blobs, containerPlano, arquivo, LowerCase(nome), {.Publica = true}));
  }
  auto mediana = [&](const std::string& chave) { return Mediana(medidas[chave]); };
  const TSeconds tPutSo = mediana("base put");

  std::cout << "  backup file: engine " << Megabytes(fs::file_size(fbk)) << ", baseline "
            << Megabytes(fs::file_size(fbkBase)) << "\n"
            << "  archive:     engine " << Megabytes(fs::file_size(arquivo)) << ", zip -6 "
            << Megabytes(fs::file_size(zipBase)) << "; " << partes << " pieces of 4 MiB, " << kEnviosParalelos
            << " at a time\n"
            << "  upload without publication (3 threads x Put Blob only): " << std::fixed << std::setprecision(3)
            << tPutSo.count() << " s\n";
  std::vector<TLinha> linhas = {
      {"backup", mediana("backup"), mediana("base backup"), "TFbServices::Backup alone"},
      {"copia", mediana("copia"), mediana("base copia"), "cp"},
      {"compacta", mediana("compacta"), mediana("base compacta"), "zip -6 (and removal of the copy)"},
      {"envio", mediana("envio"), mediana("base envio"), "3 threads x Put Blob, then Copy+Delete each"},
      {"relatorio", mediana("relatorio"), std::nullopt, "(one SOAP call to the local fake; no baseline)"},
  };
  if (verifica)
    linhas.insert(linhas.begin() + 1, {"verificacao", mediana("verificacao"), mediana("base verificacao"),
                                       "fbsvcmgr restore of the baseline's backup, then count(*) of every table "
                                       "with isql (own phase: not in the total)"});
  TSeconds soma{}, somaBase{};
  for (const auto& l : linhas)
    if (l.Base && l.Nome != "verificacao") soma += l.Medido, somaBase += *l.Base;
  linhas.push_back({"total", soma, somaBase, "backup to envio"});
  PrintTable(std::cout, "Backup run of TFrmPrincipal::ExecutaBackup vs plain tools (seconds)", "phase", "engine s",
             linhas);
  for (const char* f : kFases) std::cout << "peak memory " << f << ": " << picos[f] << " MB" << std::endl;
  if (verifica) std::cout << "peak memory verificacao: " << picos["verificacao"] << " MB" << std::endl;
  return 0;
}

}  // namespace
}  // namespace zarvo::bench

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the engine's timers and queued log lines want one
  try {
    return zarvo::bench::Executa(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "BackupBench: " << e.what() << std::endl;
    return 1;
  }
}
