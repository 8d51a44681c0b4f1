// The cloud upload of the backup archives: pieces of 4 MiB plus a manifest, at most three
// transfers pending, a verification listing that sends missing pieces again.
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "cloud/CloudOptions.h"
#include "cloud/CloudTransfer.h"
#include "common/Base64.h"
#include "common/Md5.h"
#include "common/Text.h"
#include "identificacao/Identificacao.h"
#include "platform/StopRequest.h"
#include "platform/TextFiles.h"
#include "service/PrincipaEnvio.h"

namespace zarvo {

namespace {

// Runs faz on every name, three at a time as the pieces go up, each worker with the caller's
// stop deferral; the names for which it returned false, in their order.
std::vector<std::string> TresDeCadaVez(const std::vector<std::string>& nomes,
                                       const std::function<bool(const std::string&)>& faz) {
  std::vector<char> ok(nomes.size(), 0);
  std::atomic<size_t> proximo{0};
  std::exception_ptr erro;
  std::mutex trava;
  auto trabalha = [&] {
    TStopDeferral adiada;  // the publication is deferred as a whole, on every thread of it
    try {
      for (size_t i; (i = proximo++) < nomes.size();) ok[i] = faz(nomes[i]) ? 1 : 0;
    } catch (...) {
      std::lock_guard lock(trava);
      if (!erro) erro = std::current_exception();
      proximo = nomes.size();
    }
  };
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 3 && static_cast<size_t>(t) < nomes.size(); ++t) threads.emplace_back(trabalha);
  }
  if (erro) std::rethrow_exception(erro);
  std::vector<std::string> falhas;
  for (size_t i = 0; i < nomes.size(); ++i)
    if (!ok[i]) falhas.push_back(nomes[i]);
  return falhas;
}

constexpr const char* kConexaoNome = "zarvobackupcloud";

bool Contem(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Junta(const std::vector<std::string>& names) {
  std::string r;
  for (const auto& n : names) r += (r.empty() ? "" : ", ") + n;
  return r;
}

// "<base>.NNNN" under dir: a piece of that backup (not its manifest, not another backup).
bool EPeca(const std::string& name, const std::string& dir, const std::string& base) {
  const std::string head = dir + base + ".";
  // Four digits, five beyond piece 9999.
  if (name.size() < head.size() + 4 || name.size() > head.size() + 5 || name.compare(0, head.size(), head) != 0)
    return false;
  return IsAsciiDigits(std::string_view(name).substr(head.size()));
}

// A blob's name cut after its last "/": the folder (ending in "/", or empty) and the file.
std::pair<std::string, std::string> PastaEArquivo(const std::string& name) {
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) return {"", name};
  return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

// The Content-MD5 of the pieces from a given one on, worked out on a thread of its own while
// the first ones go up, so that a later transfer starts sending at once instead of first
// digesting its piece while the store waits. A digest not ready (or not made: a piece that
// cannot be read) is left to the transfer.
class TDigestosAdiantados {
 public:
  TDigestosAdiantados(const std::vector<TParteEnvio>& files, size_t inicio) : FDigestos(files.size()) {
    if (!CloudOptions().UploadContentMd5 || inicio >= files.size()) return;
    try {
      FThread = std::jthread([this, &files, inicio](std::stop_token parar) {
        try {
          for (size_t i = inicio; i < files.size() && !parar.stop_requested(); ++i) {
            const TUploadSource& s = files[i].Source;
            if (s.Path.empty()) continue;
            std::string digesto = Base64Encode(Md5Trecho(s.Path, s.Offset, s.Size));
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

// Where every staged name of one backup lies.
std::string RaizPreparo(const std::string& base) { return TEnvioAzure::kPrefixoPreparo + base + "/"; }

}  // namespace

TEnvioAzure::TEnvioAzure(const TSettings& settings, std::filesystem::path programDir, TRunLog& runLog,
                         TCloudLogger& logger, std::chrono::milliseconds esperaUpload,
                         std::chrono::milliseconds esperaOutras)
    : FSettings(settings),
      FProgramDir(std::move(programDir)),
      FRunLog(runLog),
      FLogger(logger),
      FEsperaUpload(esperaUpload),
      FEsperaOutras(esperaOutras) {}

bool TEnvioAzure::EnviaBackupAzure(const std::string& archive, const TBancoRow& row, const std::string& nomeArq) {
  return ConexaoAzure() && UploadSelectedLocalFiles(archive, row, nomeArq);
}

bool TEnvioAzure::ConexaoAzure() {
  // The previous store waits for its own jobs as it goes, so freeing it here is safe.
  FPopulator.reset();
  FCloudFiles = std::make_shared<TCloudFileDictionary>();
  CarregaConexoes();
  auto it = FConnections.find(UpperCase(kConexaoNome));
  if (it == FConnections.end()) return false;
  if (!FPopulator || !SameText(FPopulator->ConnectionId(), it->second->DisplayName())) {
    FCloudFiles->Clear();
    FPopulator = CreatePopulator(it->second.get());
    if (!FPopulator) return false;
    FPopulator->SetLogger(&FLogger);
    return true;
  }
  return false;
}

void TEnvioAzure::CarregaConexoes() {
  FConnections.clear();
  auto conn =
      std::make_unique<TCloudConnection>(kConexaoNome, FSettings.CloudAccountName(), FSettings.CloudAccountKey(),
                                         CloudTypeFromString("azure"), TCloudEndpoints::FromSettings(FSettings));
  FConnections[UpperCase(conn->DisplayName())] = std::move(conn);
}

TCorte TEnvioAzure::DividePartes(const std::string& archive, uint64_t pieceSize) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(archive, ec);
  if (ec) throw std::runtime_error("Cannot open file \"" + archive + "\": " + ec.message());
  const uint64_t count = size / pieceSize + 1;
  TCorte corte;
  corte.Tamanho = size;
  corte.Modificado = std::filesystem::last_write_time(archive, ec);
  std::vector<std::string> manifest;
  for (uint64_t i = 1; i <= count; ++i) {
    std::string name = ExtractFileName(ChangeFileExt(archive, "." + ZeroEsquerda(static_cast<int>(i), 4)));
    const uint64_t offset = (i - 1) * pieceSize;
    corte.Pecas.push_back({name, {archive, offset, std::min(pieceSize, size - offset), {}, {}}});
    manifest.push_back(name);
  }
  corte.Manifesto = {ExtractFileName(ChangeFileExt(archive, ".fmd")), {{}, 0, 0, JoinCrLf(manifest), {}}};
  return corte;
}

std::optional<std::vector<std::string>> TEnvioAzure::LeManifesto(const std::string& container,
                                                                 const std::string& name) {
  std::string folder = FProgramDir.string();
  if (folder.empty() || folder.back() != '/') folder += "/";
  const auto [dir, file] = PastaEArquivo(name);
  std::string local = folder + file;
  std::error_code ec;
  std::filesystem::remove(local, ec);
  FPopulator->DownloadFile(TCloudFile::Create(file, container, dir, cftFile, SystemNow()), folder);
  FPopulator->EsperaTransferencias(1, FEsperaOutras);
  if (!std::filesystem::is_regular_file(local, ec)) return std::nullopt;
  std::vector<std::string> lines = SplitLines(ReadWholeFile(local));
  std::filesystem::remove(local, ec);
  return lines;
}

bool TEnvioAzure::Completo(const std::vector<std::string>& listing, const std::string& dir,
                           const std::vector<std::string>& lines) {
  if (lines.empty()) return false;
  return std::all_of(lines.begin(), lines.end(), [&](const std::string& l) { return Contem(listing, dir + l); });
}

std::vector<std::string> TEnvioAzure::EnviaEConfere(const std::string& container, const std::string& preparo,
                                                    const std::string& publicado,
                                                    const std::vector<TParteEnvio>& files) {
  auto espera = [&](int qtde) {
    FPopulator->EsperaTransferencias(qtde, FEsperaUpload, [] { ThrowIfStopRequested(); });
  };
  // The first three transfers start at once and digest their own pieces.
  TDigestosAdiantados digestos(files, 3);
  auto envia = [&](size_t i) {
    ThrowIfStopRequested();
    const TParteEnvio& f = files[i];
    TUploadSource source = f.Source;
    source.ContentMd5 = digestos.Pronto(i);
    FPopulator->UploadAs(source, container, preparo + f.Name, publicado + f.Name);
    espera(3);
  };
  for (size_t i = 0; i < files.size(); ++i) envia(i);
  std::vector<std::string> faltam;
  for (int pass = 0;; ++pass) {
    // Every transfer acknowledged, then the listing decides what arrived.
    espera(1);
    auto listing = FPopulator->ListNames(container, preparo);
    faltam.clear();
    for (const auto& f : files)
      if (!listing || !Contem(*listing, preparo + f.Name)) faltam.push_back(f.Name);
    if (faltam.empty() || pass == kMaxPassesVerificacao) return faltam;
    // A listing that failed says nothing about the pieces: list again instead of resending.
    if (!listing) continue;
    for (size_t i = 0; i < files.size(); ++i)
      if (Contem(faltam, files[i].Name)) envia(i);
  }
}

void TEnvioAzure::ApagaPreparo(const std::string& container, const std::string& preparo) {
  auto names = FPopulator->ListNames(container, preparo);
  if (!names) return;
  // Pieces first: a staged set without some piece is never taken for complete.
  std::vector<std::string> pecas, manifestos;
  for (const auto& n : *names) (EndsText(".fmd", n) ? manifestos : pecas).push_back(n);
  TresDeCadaVez(pecas, [&](const std::string& n) { return FPopulator->DeleteName(container, n); });
  for (const auto& n : manifestos) FPopulator->DeleteName(container, n);
}

void TEnvioAzure::Publica(const std::string& container, const std::string& preparo, const std::string& publicado,
                          const std::string& base, const std::vector<std::string>& pieces,
                          const std::string& manifest) {
  TStopDeferral adiada;
  auto antes = FPopulator->ListNames(container, publicado + base + ".");
  if (!antes) throw std::runtime_error("Não foi possível listar o envio anterior de " + publicado + base);
  auto apaga = [&](const std::string& name) {
    const auto [dir, file] = PastaEArquivo(name);
    if (!FPopulator->DeleteFile(TCloudFile::Create(file, container, dir, cftFile, SystemNow())))
      throw std::runtime_error("Não foi possível apagar " + name);
  };
  // Without its manifest the old set no longer counts, so its pieces may be overwritten.
  if (Contem(*antes, publicado + manifest)) apaga(publicado + manifest);
  auto naoCopiadas = TresDeCadaVez(
      pieces, [&](const std::string& p) { return FPopulator->CopyFile(container, preparo + p, publicado + p); });
  if (!naoCopiadas.empty())
    throw std::runtime_error("Não foi possível copiar " + preparo + naoCopiadas.front() + " para " + publicado +
                             naoCopiadas.front());
  if (!FPopulator->CopyFile(container, preparo + manifest, publicado + manifest))
    throw std::runtime_error("Não foi possível copiar " + preparo + manifest + " para " + publicado + manifest);
  // Last week's pieces beyond this week's count.
  for (const auto& n : *antes)
    if (EPeca(n, publicado, base) && !Contem(pieces, n.substr(publicado.size()))) apaga(n);
  // The staged names are all known: no listing needed. Pieces first, so that a staged set cut
  // short here is never taken for complete.
  std::vector<std::string> staged;
  for (const auto& p : pieces) staged.push_back(preparo + p);
  TresDeCadaVez(staged, [&](const std::string& n) { return FPopulator->DeleteName(container, n); });
  FPopulator->DeleteName(container, preparo + manifest);
}

bool TEnvioAzure::RecuperaEnvioPendente(const std::string& container, const std::string& base) {
  const std::string raiz = RaizPreparo(base);
  auto staged = FPopulator->ListNames(container, raiz);
  if (!staged) return false;
  if (staged->empty()) return true;
  const std::string manifest = base + ".fmd";
  auto m =
      std::find_if(staged->begin(), staged->end(), [&](const std::string& n) { return EndsText("/" + manifest, n); });
  std::string publicado = m == staged->end() ? "" : m->substr(raiz.size(), m->size() - raiz.size() - manifest.size());
  std::optional<std::vector<std::string>> linhas;
  if (m != staged->end()) {
    linhas = LeManifesto(container, *m);
    // Listed but not readable: nothing is decided on what could not be seen.
    if (!linhas) return false;
  }
  bool preparoCompleto = linhas && Completo(*staged, raiz + publicado, *linhas);
  if (preparoCompleto) {
    auto pub = FPopulator->ListNames(container, publicado + base + ".");
    if (!pub) return false;  // nothing is decided on a listing that failed
    std::optional<std::vector<std::string>> pubLinhas;
    if (Contem(*pub, publicado + manifest)) {
      pubLinhas = LeManifesto(container, publicado + manifest);
      if (!pubLinhas) return false;
    }
    if (!(pubLinhas && Completo(*pub, publicado, *pubLinhas))) {
      Publica(container, raiz + publicado, publicado, base, *linhas, manifest);
      ApagaPreparo(container, raiz);  // anything else the interrupted run staged
      FRunLog.Adiciona(" - Envio interrompido de " + base + " concluído na nuvem");
      return false;
    }
  }
  ApagaPreparo(container, raiz);
  FRunLog.Adiciona(" - Envio interrompido de " + base + " descartado");
  return false;
}

void TEnvioAzure::RecuperaEnviosPendentes(const std::string& container) {
  auto names = FPopulator->ListNames(container, kPrefixoPreparo);
  if (!names) return;
  std::vector<std::string> bases;
  const size_t len = std::string(kPrefixoPreparo).size();
  for (const auto& n : *names) {
    size_t slash = n.find('/', len);
    if (slash == std::string::npos) continue;
    std::string base = n.substr(len, slash - len);
    if (!Contem(bases, base)) bases.push_back(base);
  }
  for (const auto& b : bases) RecuperaEnvioPendente(container, b);
}

bool TEnvioAzure::UploadSelectedLocalFiles(const std::string& archive, const TBancoRow& row,
                                           const std::string& nomeArq) {
  const std::string C = row.bco_cto();
  const std::string P = LowerCase(nomeArq);
  // Beyond the 16-bit piece count: refused before anything is deleted or sent.
  uint64_t pieces = std::filesystem::file_size(archive) / kTamanhoParte + 1;
  if (pieces > kMaxPartes)
    throw std::runtime_error("Arquivo " + archive + " precisaria de " + std::to_string(pieces) +
                             " partes; o limite é " + std::to_string(kMaxPartes));
  try {
    FPopulator->CreateContainer(C);
  } catch (const std::exception& e) {
    FRunLog.AdicionaSemSalvar(" - Erro Try Interno UploadSelectedLocalFiles - " + std::string(e.what()));
  }
  FPopulator->SetPath(C, P, FCloudFiles);
  const std::string publicado = FPopulator->GetPath();
  const std::string base = ChangeFileExt(ExtractFileName(archive), "");
  const std::string preparo = RaizPreparo(base) + publicado;
  // What an interrupted run of this name left is settled before this week's set is staged;
  // a piece left there would otherwise pass for one of this week's.
  if (!RecuperaEnvioPendente(C, base)) {
    auto restos = FPopulator->ListNames(C, RaizPreparo(base));
    if (!restos || !restos->empty())
      throw std::runtime_error("O envio anterior de " + base + " deixado em preparo não pôde ser resolvido");
  }

  const TCorte corte = DividePartes(archive, kTamanhoParte);
  // The manifest goes up only once every piece is acknowledged and listed, and only when the
  // archive the pieces were read from did not change meanwhile (a set of two archives).
  std::vector<std::string> faltam = EnviaEConfere(C, preparo, publicado, corte.Pecas);
  std::error_code ec;
  const bool mudou = std::filesystem::file_size(archive, ec) != corte.Tamanho || ec ||
                     std::filesystem::last_write_time(archive, ec) != corte.Modificado || ec;
  if (faltam.empty() && !mudou) faltam = EnviaEConfere(C, preparo, publicado, {corte.Manifesto});
  if (!faltam.empty() || mudou) {
    FRunLog.Adiciona(" - Erro Upload - " + archive +
                     (mudou ? " - o arquivo mudou durante o envio" : " - partes ausentes na nuvem: " + Junta(faltam)));
    ApagaPreparo(C, RaizPreparo(base));
    return false;
  }
  std::vector<std::string> nomes;
  for (const auto& p : corte.Pecas) nomes.push_back(p.Name);
  try {
    Publica(C, preparo, publicado, base, nomes, corte.Manifesto.Name);
  } catch (const EStopRequested&) {
    throw;
  } catch (const std::exception&) {
    // Cut off halfway, the published name has no manifest while the staged set is whole:
    // one more attempt now, instead of waiting for the next start.
    TStopDeferral adiada;
    try {
      RecuperaEnvioPendente(C, base);
    } catch (const std::exception&) {
    }
    throw;
  }
  return true;
}

}  // namespace zarvo
