// Upload benchmark: the backup benchmark's envio phase alone, in many turns for a steadier
// median. The service engine uploads one archive (EnviaBackupAzure: staged pieces, their
// listing, the manifest, the publication over the last set) to Azurite, taking turns with the
// same bytes put by three threads of plain Put Blob calls: alone, with the publication's Copy
// and Delete, and with those and each piece's Content-MD5. Then both through a relay that holds
// the uplink to a shop's rate (throttled): the engine against three threads of bare Put Blob.
// usage: UploadBench --work FOLDER [--megabytes N] [--repeat N] [--uplink-mbit N] [--throttled-repeat N]
//        [--throttled-megabytes N]   (--uplink-mbit 0: no throttled turns)
// FOLDER is made and removed at the end, and so are the Azurite containers the run made.
#include <unistd.h>

#include <QCoreApplication>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <random>

#include "BenchSupport.h"
#include "PlainUpload.h"
#include "ThrottledRelay.h"
#include "cloud/CloudOptions.h"
#include "common/Text.h"
#include "platform/TextFiles.h"
#include "service/Principa.h"

namespace zarvo::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAzurite = "http://127.0.0.1:10000/";

// Bytes that do not compress, as a zip archive's.
void EscreveArquivo(const fs::path& path, uint64_t size) {
  std::mt19937_64 gerador(20261213);
  std::string bytes(size, '\0');
  for (uint64_t i = 0; i + 8 <= size; i += 8) {
    uint64_t v = gerador();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  WriteFileAtomic(path, bytes, kModoPrivado);
}

int Executa(int argc, char** argv) {
  TOptions opt(argc, argv,
               {{"work", ""},
                {"megabytes", "33"},
                {"repeat", "9"},
                {"uplink-mbit", "20"},
                {"throttled-repeat", "5"},
                {"throttled-megabytes", "17"}});
  const int repeticoes = std::max(1, opt.GetInt("repeat"));
  const uint64_t tamanho = static_cast<uint64_t>(std::max(1, opt.GetInt("megabytes"))) * 1000000;
  const std::string contrato = "8" + ZeroEsquerda(static_cast<int>(::getpid() % 10000000), 7);

  TPasta work(opt.Get("work"));
  TPasta programa(work / "programa");
  TSettings shipped(fs::path(ZARVO_SOURCE_DIR) / "packaging" / "ZarvoSettings.ini");
  const std::string endpoint = kAzurite + shipped.CloudAccountName();
  TSettings settings(WriteSettings(programa.Path(), {{"Cloud", "BlobEndpoint", endpoint}}));

  TNuvemDoBench nuvem(settings.CloudAccountName(), settings.CloudAccountKey(), endpoint, contrato);
  TAzureBlobClient& blobs = nuvem.Blobs();
  const std::string& containerPlano = nuvem.Plano();

  const std::string nome = "BENCH_UPLOAD";
  const fs::path arquivo = work / (LowerCase(nome) + ".zip");
  EscreveArquivo(arquivo, tamanho);
  const uint64_t partes = tamanho / TFrmPrincipal::kTamanhoParte + 1;
  std::cout << "Upload benchmark: " << Megabytes(tamanho) << " archive, " << partes << " pieces of 4 MiB, "
            << kEnviosParalelos << " at a time, " << repeticoes << (repeticoes == 1 ? " run" : " runs, medians")
            << std::endl;

  TFrmPrincipal engine(settings, programa.Path());
  engine.SetmNomeArq(nome);
  TBancoRow row;
  row.Setbco_cto(contrato);
  std::vector<TSeconds> envio, put, publicado, conferido;
  long long pico = 0;
  for (int r = 0; r < repeticoes; ++r) {
    ::sync();
    ZeraPico();
    bool ok = false;
    envio.push_back(Cronometra([&] { ok = engine.EnviaBackupAzure(arquivo.string(), row); }));
    if (r == 0) pico = PicoMb();
    QCoreApplication::processEvents();  // the upload threads' log lines
    if (!ok) {
      for (const auto& l : engine.RunLog().Linhas()) std::cerr << l << "\n";
      throw std::runtime_error("the engine's upload failed");
    }
    put.push_back(EnviaPlano(blobs, containerPlano, arquivo, LowerCase(nome), {}));
    publicado.push_back(EnviaPlano(blobs, containerPlano, arquivo, LowerCase(nome), {.Publica = true}));
    conferido.push_back(EnviaPlano(blobs, containerPlano, arquivo, LowerCase(nome), {.Publica = true, .Md5 = true}));
  }
  // One line per baseline, the engine's figure on each.
  std::vector<TLinha> linhas{
      {"put", Mediana(envio), Mediana(put), "3 threads x Put Blob only"},
      {"put+publish", Mediana(envio), Mediana(publicado), "3 threads x Put Blob, then Copy+Delete each"},
      {"md5+publish", Mediana(envio), Mediana(conferido), "the same with each piece's Content-MD5"}};

  // The same archive's kind through a shop's uplink: the engine and bare Put Blob take turns
  // through one relay, so that both meet the same rate.
  const int mbit = opt.GetInt("uplink-mbit");
  if (mbit > 0) {
    const int turnos = std::max(1, opt.GetInt("throttled-repeat"));
    const uint64_t tamanhoLento = static_cast<uint64_t>(std::max(1, opt.GetInt("throttled-megabytes"))) * 1000000;
    const fs::path arquivoLento = work / "lento" / (LowerCase(nome) + ".zip");
    fs::create_directories(arquivoLento.parent_path());
    EscreveArquivo(arquivoLento, tamanhoLento);
    TThrottledRelay relay(10000, static_cast<uint64_t>(mbit) * 1000000);
    const std::string pelaRelay = "http://127.0.0.1:" + std::to_string(relay.Port()) + "/" + shipped.CloudAccountName();
    TPasta programaLento(work / "programa-lento");
    TSettings lento(WriteSettings(programaLento.Path(), {{"Cloud", "BlobEndpoint", pelaRelay}}));
    const std::string contratoLento = "7" + contrato.substr(1);
    TNuvemDoBench nuvemLenta(lento.CloudAccountName(), lento.CloudAccountKey(), pelaRelay, contratoLento);
    TFrmPrincipal motorLento(lento, programaLento.Path());
    motorLento.SetmNomeArq(nome);
    TBancoRow linhaLenta;
    linhaLenta.Setbco_cto(contratoLento);
    std::vector<TSeconds> envioLento, putLento;
    for (int r = 0; r < turnos; ++r) {
      bool ok = false;
      envioLento.push_back(Cronometra([&] { ok = motorLento.EnviaBackupAzure(arquivoLento.string(), linhaLenta); }));
      QCoreApplication::processEvents();
      if (!ok) throw std::runtime_error("the engine's throttled upload failed");
      putLento.push_back(EnviaPlano(nuvemLenta.Blobs(), nuvemLenta.Plano(), arquivoLento, LowerCase(nome), {}));
    }
    linhas.push_back({"throttled", Mediana(envioLento), Mediana(putLento),
                      "3 threads x Put Blob only, both through a " + std::to_string(mbit) + " Mbit/s uplink, " +
                          Megabytes(tamanhoLento) + ", " + std::to_string(turnos) + " turns"});
  }
  PrintTable(std::cout, "Upload of TFrmPrincipal::EnviaBackupAzure vs plain calls (seconds)", "envio vs", "engine s",
             linhas);
  std::cout << "peak memory envio: " << pico << " MB" << std::endl;
  return 0;
}

}  // namespace
}  // namespace zarvo::bench

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the engine's queued log lines want one
  try {
    return zarvo::bench::Executa(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "UploadBench: " << e.what() << std::endl;
    return 1;
  }
}
