#include "backupset/PreparoConjunto.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <optional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "backupset/ConjuntoBackup.h"
#include "backupset/PublicacaoConjunto.h"
#include "common/Base64.h"
#include "common/Digests.h"
#include "common/Md5.h"
#include "common/Text.h"
#include "platform/StopRequest.h"

namespace zarvo {

namespace {

// The digests a staging needs, worked out on one thread in the order they are needed: each
// piece's Content-MD5 (when the store sends them), then the whole archive's MD5 for the record.
// One thread rather than one per transfer: on a two-core computer hashing threads take the
// processor from the transfers and from a store on the same computer.
class TDigestos {
 public:
  TDigestos(const std::string& archive, const std::vector<TParteEnvio>& pecas, uint64_t tamanho, bool comMd5)
      : FArchive(archive), FTamanho(tamanho), FPecas(comMd5 ? pecas.size() : 0) {
    try {
      FThread = std::jthread([this, &pecas](std::stop_token parar) { Trabalha(pecas, parar); });
    } catch (const std::system_error&) {
      // No thread to spare: the transfers make their own digests, the record's is made on demand.
      std::lock_guard lock(FTrava);
      FFeitas = FPecas.size();
    }
  }

  // Piece i's Content-MD5 once made; empty when it could not be (the transfer makes its own).
  std::string Peca(size_t i) {
    std::unique_lock lock(FTrava);
    while (i < FPecas.size() && FFeitas <= i) {
      FPronto.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      ThrowIfStopRequested();
      lock.lock();
    }
    return i < FPecas.size() ? FPecas[i] : std::string();
  }

  // The archive's MD5 as upper-case hex; throws what reading the archive threw.
  std::string Arquivo() {
    std::unique_lock lock(FTrava);
    if (!FThread.joinable()) {
      lock.unlock();
      return UpperCase(HexLower(Md5BrutoDoTrecho(FArchive, 0, FTamanho, [] { ThrowIfStopRequested(); })));
    }
    while (!FArquivo && !FErro) {
      FPronto.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      ThrowIfStopRequested();
      lock.lock();
    }
    if (FErro) std::rethrow_exception(FErro);
    return *FArquivo;
  }

 private:
  void Trabalha(const std::vector<TParteEnvio>& pecas, std::stop_token parar) {
    // Whenever the set is not finished (a stop, a piece missing) the reading is abandoned at
    // once instead of going on to the end of a large archive.
    auto abandona = [&] {
      if (parar.stop_requested()) throw EStopRequested();
    };
    try {
      for (size_t i = 0; i < FPecas.size(); ++i) {
        std::string digesto;
        const TUploadSource& s = pecas[i].Source;
        try {
          if (!s.Path.empty()) digesto = Base64Encode(Md5BrutoDoTrecho(s.Path, s.Offset, s.Size, abandona));
        } catch (const EStopRequested&) {
          throw;
        } catch (const std::exception&) {
          // The transfer reads its piece itself and says what is wrong.
        }
        std::lock_guard lock(FTrava);
        FPecas[i] = std::move(digesto);
        FFeitas = i + 1;
        FPronto.notify_all();
      }
      std::string arquivo = UpperCase(HexLower(Md5BrutoDoTrecho(FArchive, 0, FTamanho, abandona)));
      std::lock_guard lock(FTrava);
      FArquivo = std::move(arquivo);
    } catch (...) {
      std::lock_guard lock(FTrava);
      FFeitas = FPecas.size();
      FErro = std::current_exception();
    }
    FPronto.notify_all();
  }

  const std::string FArchive;
  const uint64_t FTamanho;
  std::mutex FTrava;
  std::condition_variable FPronto;
  std::vector<std::string> FPecas;
  size_t FFeitas = 0;
  std::optional<std::string> FArquivo;
  std::exception_ptr FErro;
  std::jthread FThread;  // last: stopped and joined before the rest goes
};

}  // namespace

TCorte DividePartes(const std::string& archive, uint64_t pieceSize) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(archive, ec);
  if (ec) throw std::runtime_error("Cannot open file \"" + archive + "\": " + ec.message());
  const uint64_t count = size / pieceSize + 1;
  TCorte corte;
  corte.Tamanho = size;
  corte.Modificado = std::filesystem::last_write_time(archive, ec);
  std::vector<std::string> manifest;
  for (uint64_t i = 1; i <= count; ++i) {
    std::string name = NomePeca(ChangeFileExt(ExtractFileName(archive), ""), i);
    const uint64_t offset = (i - 1) * pieceSize;
    corte.Pecas.push_back({name, {archive, offset, std::min(pieceSize, size - offset), {}, {}}});
    manifest.push_back(name);
  }
  corte.Manifesto = {NomeManifesto(ChangeFileExt(ExtractFileName(archive), "")), {{}, 0, 0, JoinCrLf(manifest), {}}};
  return corte;
}

TPreparoConjunto::TPreparoConjunto(TCloudPopulator& store, std::string container, std::string preparo,
                                   std::chrono::milliseconds espera, bool comMd5)
    : FStore(store), FContainer(std::move(container)), FPreparo(std::move(preparo)), FEspera(espera), FComMd5(comMd5) {}

void TPreparoConjunto::Espera(int qtde) {
  FStore.EsperaTransferencias(qtde, FEspera, [] { ThrowIfStopRequested(); });
}

std::vector<std::string> TPreparoConjunto::EnviaEConfere(const std::vector<TParteEnvio>& files) {
  return EnviaEConfere(files, {});
}

std::vector<std::string> TPreparoConjunto::EnviaEConfere(const std::vector<TParteEnvio>& files,
                                                         const std::function<std::string(size_t)>& digesto) {
  auto envia = [&](size_t i) {
    ThrowIfStopRequested();
    const TParteEnvio& f = files[i];
    TUploadSource source = f.Source;
    if (digesto) source.ContentMd5 = digesto(i);
    FStore.UploadAs(source, FContainer, FPreparo + f.Name, FPreparo + f.Name);
    Espera(3);
  };
  for (size_t i = 0; i < files.size(); ++i) envia(i);
  std::vector<std::string> faltam;
  for (int pass = 0;; ++pass) {
    // Every transfer acknowledged, then the listing decides what arrived.
    Espera(1);
    auto listing = FStore.ListNames(FContainer, FPreparo);
    faltam.clear();
    for (const auto& f : files)
      if (!listing || !Contains(*listing, FPreparo + f.Name)) faltam.push_back(f.Name);
    if (faltam.empty() || pass == kMaxPassesVerificacao) return faltam;
    // A listing that failed says nothing about the pieces: list again instead of resending.
    if (!listing) continue;
    for (size_t i = 0; i < files.size(); ++i)
      if (Contains(faltam, files[i].Name)) envia(i);
  }
}

TPreparoConjunto::TResultado TPreparoConjunto::Envia(const std::string& archive, const TCorte& corte,
                                                     const std::string& base, int filial, int sistema) {
  // The pieces' digests and then the archive's, read on a thread while the pieces go up.
  TDigestos digestos(archive, corte.Pecas, corte.Tamanho, FComMd5);
  TResultado r;
  r.Faltam = EnviaEConfere(corte.Pecas, [&](size_t i) { return digestos.Peca(i); });
  // The record and the manifest go up only once every piece is acknowledged and listed, and
  // only when the archive the pieces were read from did not change meanwhile (a set of two
  // archives).
  std::error_code ec;
  r.Mudou = std::filesystem::file_size(archive, ec) != corte.Tamanho || ec ||
            std::filesystem::last_write_time(archive, ec) != corte.Modificado || ec;
  if (!r.Completo()) return r;
  TRegistroPreparo reg{corte.Tamanho, corte.Pecas.size(), digestos.Arquivo(), filial, sistema};
  r.Faltam = EnviaEConfere({{base + kExtRegistro, {{}, 0, 0, reg.Texto(), {}}}});
  if (r.Faltam.empty()) r.Faltam = EnviaEConfere({corte.Manifesto});
  return r;
}

}  // namespace zarvo
