#include "backupset/PreparoConjunto.h"

#include <atomic>
#include <future>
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

// The Content-MD5 of the pieces from a given one on, worked out on a thread of its own while
// the first ones go up, so that a later transfer starts sending at once instead of first
// digesting its piece while the store waits. A digest not ready (or not made: a piece that
// cannot be read) is left to the transfer.
class TDigestosAdiantados {
 public:
  TDigestosAdiantados(const std::vector<TParteEnvio>& files, size_t inicio, bool comMd5) : FDigestos(files.size()) {
    if (!comMd5 || inicio >= files.size()) return;
    try {
      FThread = std::jthread([this, &files, inicio](std::stop_token parar) {
        try {
          for (size_t i = inicio; i < files.size() && !parar.stop_requested(); ++i) {
            const TUploadSource& s = files[i].Source;
            if (s.Path.empty()) continue;
            std::string digesto = Base64Encode(Md5BrutoDoTrecho(s.Path, s.Offset, s.Size));
            std::lock_guard lock(FTrava);
            FDigestos[i] = std::move(digesto);
          }
        } catch (const std::exception&) {
          // The transfers read their pieces themselves and say what is wrong.
        }
      });
    } catch (const std::system_error&) {
      // No thread to spare: the transfers make their own digests.
    }
  }
  std::string Pronto(size_t i) const {
    std::lock_guard lock(FTrava);
    return FDigestos[i];
  }

 private:
  mutable std::mutex FTrava;
  std::vector<std::string> FDigestos;
  std::jthread FThread;  // last: stopped and joined before the digests go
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
  // The first three transfers start at once and digest their own pieces.
  TDigestosAdiantados digestos(files, 3, FComMd5);
  auto envia = [&](size_t i) {
    ThrowIfStopRequested();
    const TParteEnvio& f = files[i];
    TUploadSource source = f.Source;
    source.ContentMd5 = digestos.Pronto(i);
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
  // The archive's digest for the record, read on a thread of its own while the pieces go up.
  // Whenever the set is not finished (a stop, a piece missing) the reading is abandoned at once
  // instead of going on to the end of a large archive.
  std::atomic<bool> abandona{false};
  auto md5 = std::async(std::launch::async, [archive, tamanho = corte.Tamanho, &abandona] {
    return UpperCase(HexLower(Md5BrutoDoTrecho(archive, 0, tamanho, [&] {
      if (abandona) throw EStopRequested();
    })));
  });
  struct TAbandonaAoSair {
    std::atomic<bool>& Flag;
    ~TAbandonaAoSair() { Flag = true; }
  } abandonaAoSair{abandona};  // after md5: set before its destructor waits for the thread
  TResultado r;
  r.Faltam = EnviaEConfere(corte.Pecas);
  // The record and the manifest go up only once every piece is acknowledged and listed, and
  // only when the archive the pieces were read from did not change meanwhile (a set of two
  // archives).
  std::error_code ec;
  r.Mudou = std::filesystem::file_size(archive, ec) != corte.Tamanho || ec ||
            std::filesystem::last_write_time(archive, ec) != corte.Modificado || ec;
  if (!r.Completo()) return r;
  TRegistroPreparo reg{corte.Tamanho, corte.Pecas.size(), md5.get(), filial, sistema};
  r.Faltam = EnviaEConfere({{base + kExtRegistro, {{}, 0, 0, reg.Texto(), {}}}});
  if (r.Faltam.empty()) r.Faltam = EnviaEConfere({corte.Manifesto});
  return r;
}

}  // namespace zarvo
