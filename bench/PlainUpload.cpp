/*
 * Uploads a packed archive to Azurite the plain way for the backup benchmark to time, and sets up
 * and removes the containers it and the engine use. TNuvemDoBench builds the blob client, names
 * the plain container after the contract with "-plain" and hands both names to TContainers, which
 * deletes them on construction and again on destruction. EnviaPlano then cuts the archive into
 * pieces of the engine's size and has kEnviosParalelos threads put them, optionally into
 * "staging/" followed by a copy and delete of each piece.
 */
#include "PlainUpload.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/Digests.h"
#include "common/Text.h"
#include "identificacao/Identificacao.h"
#include "service/EnvioAzure.h"

namespace zarvo::bench {

namespace fs = std::filesystem;

// Deleting first means each run starts with no containers of these names, whatever an earlier run
// left behind.
TContainers::TContainers(TAzureBlobClient& c, std::vector<std::string> names) : FClient(c), FNames(std::move(names)) {
  Apaga();
}

TContainers::~TContainers() { Apaga(); }

void TContainers::Apaga() {
  for (const auto& n : FNames) {
    TCloudResponseInfo info;
    try {
      FClient.DeleteContainer(n, info);
    } catch (const std::exception&) {
      // Azurite gone: nothing left to delete there.
    }
  }
}

TAzureConnectionInfo TNuvemDoBench::Conexao(const std::string& name, const std::string& key,
                                            const std::string& endpoint) {
  TAzureConnectionInfo conn;
  conn.AccountName = name;
  conn.AccountKey = key;
  conn.Endpoint = endpoint;
  return conn;
}

// FContainers is given FBlobs, so FBlobs must be constructed first; the members' declaration order
// decides that.
TNuvemDoBench::TNuvemDoBench(const std::string& accountName, const std::string& accountKey, const std::string& endpoint,
                             const std::string& contrato)
    : FBlobs(Conexao(accountName, accountKey, endpoint)),
      FPlano(contrato + "-plain"),
      FContainers(FBlobs, {contrato, FPlano}) {
  TCloudResponseInfo info;
  if (!FBlobs.CreateContainer(FPlano, info))
    throw std::runtime_error("cannot create container " + FPlano + ": " + std::to_string(info.StatusCode));
}

TSeconds EnviaPlano(TAzureBlobClient& blobs, const std::string& container, const fs::path& archive,
                    const std::string& prefixo, TModoPlano modo) {
  const uint64_t size = fs::file_size(archive);
  const uint64_t parte = TEnvioAzure::kTamanhoParte;
  // One piece more than the whole pieces: with 4 MiB pieces a 10 MiB archive gives 3 pieces (4, 4,
  // 2 MiB), and an exact 8 MiB gives 3 with an empty last one.
  const uint64_t count = size / parte + 1;
  std::atomic<uint64_t> proxima{0};
  std::mutex erroLock;
  std::string erro;
  auto envia = [&] {
    try {
      std::ifstream in(archive, std::ios::binary);
      // Each thread takes the next index from the shared counter, so every piece is read and put
      // by one thread only.
      for (uint64_t i; (i = proxima++) < count;) {
        const uint64_t len = std::min(parte, size - i * parte);
        std::string corpo(len, '\0');
        in.seekg(static_cast<std::streamoff>(i * parte));
        in.read(corpo.data(), static_cast<std::streamsize>(len));
        if (static_cast<uint64_t>(in.gcount()) != len) throw std::runtime_error("short read of " + archive.string());
        // Names are 1-based with four digits, such as "prefix.0001".
        std::string nome = (modo.Publica ? "staging/" : "") + prefixo + "." + ZeroEsquerda(static_cast<int>(i + 1), 4);
        TCloudResponseInfo info;
        std::vector<THttpHeader> cabecalhos;
        if (modo.Md5) cabecalhos.push_back({"Content-MD5", ContentMD5(corpo)});
        if (!blobs.PutBlockBlob(container, nome, corpo, cabecalhos, info))
          throw std::runtime_error("Put Blob " + nome + ": " + std::to_string(info.StatusCode) + " " +
                                   info.StatusMessage);
      }
    } catch (const std::exception& e) {
      // Only the first error is kept; setting the counter to count stops every thread from taking
      // new pieces.
      std::lock_guard lock(erroLock);
      if (erro.empty()) erro = e.what();
      proxima = count;
    }
  };
  TSeconds t = Cronometra([&] {
    std::vector<std::thread> threads;
    for (int i = 0; i < kEnviosParalelos; ++i) threads.emplace_back(envia);
    for (auto& th : threads) th.join();
    // Publication starts only after every thread has joined and only if no put failed; the time
    // then includes the copies and deletes.
    if (!modo.Publica || !erro.empty()) return;
    for (uint64_t i = 0; i < count; ++i) {
      const std::string peca = prefixo + "." + ZeroEsquerda(static_cast<int>(i + 1), 4);
      TCloudResponseInfo info;
      // A failed copy or delete does not stop the loop, so erro ends up holding the last piece
      // that failed.
      if (!blobs.CopyBlob(container, "staging/" + peca, peca, info) ||
          !blobs.DeleteBlob(container, "staging/" + peca, info))
        erro = "publication of " + peca + ": " + std::to_string(info.StatusCode) + " " + info.StatusMessage;
    }
  });
  // The error is thrown only after the timing ends, so a failed run never returns a time.
  if (!erro.empty()) throw std::runtime_error("plain upload failed: " + erro);
  return t;
}

}  // namespace zarvo::bench
