// The cloud upload of the backup archives: pieces of 4 MiB plus a manifest, at most three
// transfers pending, a verification listing that sends missing pieces again; the staged set's
// publication and the settling of what an interrupted one left.
#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <regex>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <unistd.h>

#include "cloud/CloudOptions.h"
#include "cloud/CloudTransfer.h"
#include "common/Base64.h"
#include "common/Md5.h"
#include "common/Text.h"
#include "identificacao/Identificacao.h"
#include "platform/EventLog.h"
#include "platform/StopRequest.h"
#include "platform/TextFiles.h"
#include "service/Principa.h"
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
// A manifest or a record larger than this is not one of ours (65535 names of 20 bytes fit).
constexpr uint64_t kMaxArquivoPequeno = 4u << 20;

bool Contem(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Junta(const std::vector<std::string>& names) {
  std::string r;
  for (const auto& n : names) r += (r.empty() ? "" : ", ") + n;
  return r;
}

// A blob's name cut after its last "/": the folder (ending in "/", or empty) and the file.
std::pair<std::string, std::string> PastaEArquivo(const std::string& name) {
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) return {"", name};
  return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

using TTamanhos = std::map<std::string, uint64_t>;

TTamanhos Tamanhos(const std::vector<TCloudPopulator::TItem>& items) {
  TTamanhos r;
  for (const auto& i : items) r[i.Name] = i.Size;
  return r;
}

// Pieces 1…n of base all listed under dir, every one but the last of exactly one piece's size
// and the last shorter; with a total, the sizes add up to it.
bool PecasPresentes(const TTamanhos& listados, const std::string& dir, const std::string& base, uint64_t n,
                    std::optional<uint64_t> total) {
  uint64_t soma = 0;
  for (uint64_t i = 1; i <= n; ++i) {
    auto it = listados.find(dir + NomePeca(base, i));
    if (it == listados.end()) return false;
    const bool ultima = i == n;
    if (ultima ? it->second >= TEnvioAzure::kTamanhoParte : it->second != TEnvioAzure::kTamanhoParte) return false;
    soma += it->second;
  }
  return !total || soma == *total;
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

// Where every staged set of one backup lies.
std::string RaizBase(const std::string& base) { return TEnvioAzure::kPrefixoPreparo + base + "/"; }

// The owner and stamp of a staged root's folder ("<16 hex>.<yyyymmddhhmmss>", UTC).
const std::regex kSegmentoPreparo("([0-9a-f]{16})\\.([0-9]{14})");

std::string CarimboUtc(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char b[16];
  std::strftime(b, sizeof b, "%Y%m%d%H%M%S", &tm);
  return b;
}

std::optional<std::chrono::system_clock::time_point> LeCarimbo(const std::string& c) {
  std::tm tm{};
  // Years the clock can hold: a stamp from the cloud is not trusted to be one.
  if (!strptime(c.c_str(), "%Y%m%d%H%M%S", &tm) || tm.tm_year < 100 || tm.tm_year > 200) return std::nullopt;
  const std::time_t t = timegm(&tm);
  if (t == -1) return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

std::string NomeDoHost() {
  char h[256] = {};
  if (gethostname(h, sizeof h - 1) != 0) return "";
  return h;
}

bool ENomeDeConteiner(const std::string& n) {
  if (n.empty() || n.size() > 63) return false;
  return std::all_of(n.begin(), n.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

}  // namespace

TEnvioAzure::TEnvioAzure(const TSettings& settings, std::filesystem::path programDir, TRunLog& runLog,
                         TCloudLogger& logger, TOpcoes opcoes)
    : FSettings(settings),
      FProgramDir(std::move(programDir)),
      FRunLog(runLog),
      FLogger(logger),
      FOpcoes(opcoes) {
  std::error_code ec;
  auto pasta = std::filesystem::weakly_canonical(FProgramDir, ec);
  FDono = LowerCase(Md5Hex(NomeDoHost() + "\n" + (ec ? FProgramDir : pasta).string())).substr(0, 16);
}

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
    std::string name = NomePeca(ChangeFileExt(ExtractFileName(archive), ""), i);
    const uint64_t offset = (i - 1) * pieceSize;
    corte.Pecas.push_back({name, {archive, offset, std::min(pieceSize, size - offset), {}, {}}});
    manifest.push_back(name);
  }
  corte.Manifesto = {NomeManifesto(ChangeFileExt(ExtractFileName(archive), "")), {{}, 0, 0, JoinCrLf(manifest), {}}};
  return corte;
}

std::optional<std::string> TEnvioAzure::LeArquivo(const std::string& container, const std::string& name) {
  std::string folder = FProgramDir.string();
  if (folder.empty() || folder.back() != '/') folder += "/";
  const auto [dir, file] = PastaEArquivo(name);
  std::string local = folder + file;
  std::error_code ec;
  std::filesystem::remove(local, ec);
  FPopulator->DownloadFile(TCloudFile::Create(file, container, dir, cftFile, SystemNow()), folder);
  FPopulator->EsperaTransferencias(1, FOpcoes.EsperaOutras);
  if (!std::filesystem::is_regular_file(local, ec)) return std::nullopt;
  std::string texto = ReadWholeFile(local);
  std::filesystem::remove(local, ec);
  return texto;
}

std::vector<std::string> TEnvioAzure::EnviaEConfere(const std::string& container, const std::string& preparo,
                                                    const std::vector<TParteEnvio>& files) {
  auto espera = [&](int qtde) {
    FPopulator->EsperaTransferencias(qtde, FOpcoes.EsperaUpload, [] { ThrowIfStopRequested(); });
  };
  // The first three transfers start at once and digest their own pieces.
  TDigestosAdiantados digestos(files, 3);
  auto envia = [&](size_t i) {
    ThrowIfStopRequested();
    const TParteEnvio& f = files[i];
    TUploadSource source = f.Source;
    source.ContentMd5 = digestos.Pronto(i);
    FPopulator->UploadAs(source, container, preparo + f.Name, preparo + f.Name);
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

void TEnvioAzure::ApagaPreparo(const std::string& container, const std::string& raiz) {
  auto names = FPopulator->ListNames(container, raiz);
  if (!names) return;
  // What describes the set first: a set without its manifest is never taken for complete.
  std::vector<std::string> pecas, descricao;
  for (const auto& n : *names)
    (EndsText(".fmd", n) || EndsText(kExtRegistro, n) ? descricao : pecas).push_back(n);
  for (const auto& n : descricao) FPopulator->DeleteName(container, n);
  TresDeCadaVez(pecas, [&](const std::string& n) { return FPopulator->DeleteName(container, n); });
}

void TEnvioAzure::Publica(const std::string& container, const std::string& preparo, const std::string& publicado,
                          const std::string& base, uint64_t partes) {
  TStopDeferral adiada;
  const std::string manifest = NomeManifesto(base);
  auto antes = FPopulator->ListNames(container, publicado + base + ".");
  if (!antes) throw std::runtime_error("Não foi possível listar o envio anterior de " + publicado + base);
  auto apaga = [&](const std::string& name) {
    const auto [dir, file] = PastaEArquivo(name);
    return FPopulator->DeleteFile(TCloudFile::Create(file, container, dir, cftFile, SystemNow()));
  };
  // Last week's set: its manifest read and removed first, so that it no longer counts and its
  // pieces may go; then the pieces it names and any other piece of that name.
  std::vector<std::string> velhas;
  if (Contem(*antes, publicado + manifest)) {
    auto texto = LeArquivo(container, publicado + manifest);
    if (!texto) throw std::runtime_error("Não foi possível ler " + publicado + manifest);
    for (const auto& l : SplitLines(*texto))
      if (Contem(*antes, publicado + l) && EPeca(publicado + l, publicado, base) && !Contem(velhas, publicado + l))
        velhas.push_back(publicado + l);
    if (!apaga(publicado + manifest)) throw std::runtime_error("Não foi possível apagar " + publicado + manifest);
  }
  for (const auto& n : *antes)
    if (EPeca(n, publicado, base) && !Contem(velhas, n)) velhas.push_back(n);
  // Said here, in order, while the deletes run three at a time; a piece that stays is
  // overwritten by the copy or removed by the next publication.
  for (const auto& n : velhas) FPopulator->Log("Deletando: " + n, cltInfo);
  auto naoApagadas =
      TresDeCadaVez(velhas, [&](const std::string& n) { return FPopulator->DeleteName(container, n); });
  std::vector<std::string> pieces;
  for (uint64_t i = 1; i <= partes; ++i) pieces.push_back(NomePeca(base, i));
  auto naoCopiadas = TresDeCadaVez(
      pieces, [&](const std::string& p) { return FPopulator->CopyFile(container, preparo + p, publicado + p); });
  if (!naoCopiadas.empty())
    throw std::runtime_error("Não foi possível copiar " + preparo + naoCopiadas.front() + " para " + publicado +
                             naoCopiadas.front());
  if (!FPopulator->CopyFile(container, preparo + manifest, publicado + manifest))
    throw std::runtime_error("Não foi possível copiar " + preparo + manifest + " para " + publicado + manifest);
  FRunLog.Adiciona(" - Backup " + publicado + manifest + " publicado na nuvem (" + std::to_string(partes) +
                   (partes == 1 ? " parte)" : " partes)"));
  // Published: what fails from here on leaves leftovers, not a broken set.
  std::vector<std::string> sobras;
  for (const auto& n : naoApagadas)
    if (!Contem(pieces, n.substr(publicado.size()))) sobras.push_back(n);
  // The staged set: its description first, so that what is left of it is never taken for
  // complete; its names are all known, so no listing is needed.
  for (const auto& n : {preparo + manifest, preparo + base + kExtRegistro})
    if (!FPopulator->DeleteName(container, n)) sobras.push_back(n);
  std::vector<std::string> staged;
  for (const auto& p : pieces) staged.push_back(preparo + p);
  for (const auto& n : TresDeCadaVez(staged, [&](const std::string& n) { return FPopulator->DeleteName(container, n); }))
    sobras.push_back(n);
  if (!sobras.empty())
    FRunLog.Adiciona(" - Aviso - não foi possível apagar da nuvem: " + Junta(sobras) +
                     " (o backup publicado está completo; sai na próxima publicação)");
}

std::optional<std::vector<std::string>> TEnvioAzure::RaizesDe(const std::string& container, const std::string& base) {
  const std::string raizBase = RaizBase(base);
  auto names = FPopulator->ListNames(container, raizBase);
  if (!names) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> raizes;  // stamp, root
  const auto agora = std::chrono::system_clock::now();
  for (const auto& n : *names) {
    size_t slash = n.find('/', raizBase.size());
    if (slash == std::string::npos) continue;
    const std::string seg = n.substr(raizBase.size(), slash - raizBase.size());
    std::smatch m;
    // Anything else under the prefix is not a staged set of ours: left alone.
    if (!std::regex_match(seg, m, kSegmentoPreparo)) continue;
    if (m[1].str() != FDono) {
      auto quando = LeCarimbo(m[2].str());
      if (!quando || agora - *quando < FOpcoes.IdadeOrfao) continue;
    }
    std::pair<std::string, std::string> r{m[2].str(), raizBase + seg + "/"};
    if (std::find(raizes.begin(), raizes.end(), r) == raizes.end()) raizes.push_back(r);
  }
  // The oldest first, so that the newest complete set is the one left published.
  std::sort(raizes.begin(), raizes.end());
  std::vector<std::string> r;
  for (auto& x : raizes) r.push_back(std::move(x.second));
  return r;
}

TEnvioAzure::EDesfecho TEnvioAzure::RecuperaConjunto(const std::string& container, const std::string& base,
                                                     const std::string& raiz,
                                                     std::vector<TConjuntoPublicado>& publicados) {
  auto listados = FPopulator->ListItems(container, raiz);
  if (!listados) return EDesfecho::Indeciso;
  if (listados->empty()) return EDesfecho::Nada;
  const TTamanhos tamanhos = Tamanhos(*listados);
  const std::string manifest = NomeManifesto(base), registro = base + kExtRegistro;

  // Where the set was to be published: the folder of its record, manifest or pieces.
  std::optional<std::string> publicado;
  bool coerente = true;
  for (const auto& [nome, tamanho] : tamanhos) {
    const auto [dir, file] = PastaEArquivo(nome.substr(raiz.size()));
    if (file != manifest && file != registro && !EPeca(file, "", base)) continue;
    if (publicado && *publicado != dir) coerente = false;
    publicado = dir;
  }
  // Names of no set of this base: nothing to publish, nothing to prove replaced.
  if (!publicado) {
    ApagaPreparo(container, raiz);
    return EDesfecho::Descartado;
  }

  // The staged set: its record and its manifest, read only when small enough to be ours.
  auto le = [&](const std::string& nome, bool& ilegivel) -> std::optional<std::string> {
    auto it = tamanhos.find(raiz + *publicado + nome);
    if (it == tamanhos.end() || it->second > kMaxArquivoPequeno) return std::nullopt;
    auto texto = LeArquivo(container, it->first);
    if (!texto) ilegivel = true;
    return texto;
  };
  bool ilegivel = false;
  auto textoRegistro = le(registro, ilegivel);
  auto textoManifesto = le(manifest, ilegivel);
  // Listed but not readable: nothing is decided on what could not be seen.
  if (ilegivel) return EDesfecho::Indeciso;
  auto reg = textoRegistro ? TRegistroPreparo::Le(*textoRegistro) : std::nullopt;
  auto n = textoManifesto ? PecasDoManifesto(*textoManifesto, base) : std::nullopt;
  const bool completo = coerente && reg && n && *n == reg->Partes &&
                        PecasPresentes(tamanhos, raiz + *publicado, base, *n, reg->Tamanho);
  if (completo) {
    Publica(container, raiz + *publicado, *publicado, base, *n);
    ApagaPreparo(container, raiz);  // anything else the interrupted run staged
    FRunLog.Adiciona(" - Envio interrompido de " + base + " concluído na nuvem");
    publicados.push_back({container, base, *reg});
    return EDesfecho::Publicado;
  }

  // Not provable: kept unless the published set is whole.
  auto pub = FPopulator->ListItems(container, *publicado + base + ".");
  if (!pub) return EDesfecho::Indeciso;
  const TTamanhos pubTamanhos = Tamanhos(*pub);
  bool pubCompleto = false;
  if (auto it = pubTamanhos.find(*publicado + manifest); it != pubTamanhos.end() && it->second <= kMaxArquivoPequeno) {
    auto texto = LeArquivo(container, it->first);
    if (!texto) return EDesfecho::Indeciso;
    auto np = PecasDoManifesto(*texto, base);
    pubCompleto = np && PecasPresentes(pubTamanhos, *publicado, base, *np, std::nullopt);
  }
  if (pubCompleto) {
    ApagaPreparo(container, raiz);
    FRunLog.Adiciona(" - Envio interrompido de " + base + " descartado");
    return EDesfecho::Descartado;
  }
  const std::string linha = " - Envio interrompido de " + base + " sem nenhum conjunto completo na nuvem: as partes de " +
                            *publicado + " e de " + raiz + " foram mantidas para o técnico";
  FRunLog.Adiciona(linha);
  EventLogError(linha.substr(3));
  return EDesfecho::Mantido;
}

TEnvioAzure::EDesfecho TEnvioAzure::RecuperaEnviosPendentes(const std::string& container,
                                                            std::vector<TConjuntoPublicado>& publicados) {
  auto names = FPopulator->ListNames(container, kPrefixoPreparo);
  if (!names) return EDesfecho::Indeciso;
  std::vector<std::string> bases;
  const size_t len = std::string(kPrefixoPreparo).size();
  for (const auto& n : *names) {
    size_t slash = n.find('/', len);
    if (slash == std::string::npos) continue;
    std::string base = n.substr(len, slash - len);
    if (!Contem(bases, base)) bases.push_back(base);
  }
  bool limpo = true;
  for (const auto& b : bases) {
    auto raizes = RaizesDe(container, b);
    if (!raizes) return EDesfecho::Indeciso;
    for (const auto& r : *raizes) {
      EDesfecho d = EDesfecho::Indeciso;
      try {
        d = RecuperaConjunto(container, b, r, publicados);
      } catch (const EStopRequested&) {
        throw;
      } catch (const std::exception& e) {
        FRunLog.Adiciona(" - Erro Recuperação - " + std::string(e.what()));
      }
      if (d == EDesfecho::Indeciso) AdicionaPendente(container, b, r);
      if (d == EDesfecho::Indeciso || d == EDesfecho::Mantido) limpo = false;
    }
  }
  return limpo ? EDesfecho::Nada : EDesfecho::Mantido;
}

std::vector<std::string> TEnvioAzure::ConteineresEmPreparo() const {
  std::vector<std::string> r;
  try {
    auto texto = ReadTrustedFile(FProgramDir / kArquivoConteineres, 64 * 1024);
    if (!texto) return r;
    for (const auto& l : SplitLines(*texto))
      if (ENomeDeConteiner(l) && !Contem(r, l)) r.push_back(l);
  } catch (const std::exception& e) {
    EventLogError(e.what());
  }
  return r;
}

void TEnvioAzure::LembraConteiner(const std::string& container) {
  auto lista = ConteineresEmPreparo();
  const std::string c = LowerCase(container);
  if (!ENomeDeConteiner(c) || Contem(lista, c)) return;
  lista.push_back(c);
  try {
    WriteFileAtomic(FProgramDir / kArquivoConteineres, JoinCrLf(lista), kModoPrivado);
  } catch (const std::exception& e) {
    // The contracts of the file are still looked at; only a run-time one may wait longer.
    EventLogWarning(e.what());
  }
}

void TEnvioAzure::EsqueceConteiner(const std::string& container) {
  auto lista = ConteineresEmPreparo();
  auto it = std::find(lista.begin(), lista.end(), LowerCase(container));
  if (it == lista.end()) return;
  lista.erase(it);
  std::error_code ec;
  if (lista.empty())
    std::filesystem::remove(FProgramDir / kArquivoConteineres, ec);
  else
    WriteFileAtomic(FProgramDir / kArquivoConteineres, JoinCrLf(lista), kModoPrivado);
}

void TEnvioAzure::AdicionaPendente(const std::string& container, const std::string& base, const std::string& raiz) {
  for (const auto& p : FPendentes)
    if (p.Container == container && p.Base == base && p.Raiz == raiz) return;
  FPendentes.push_back({container, base, raiz, FOpcoes.EsperaRepublicacao,
                        std::chrono::steady_clock::now() + FOpcoes.EsperaRepublicacao});
}

bool TEnvioAzure::PublicacaoPendente(const std::string& container, const std::string& base) const {
  return std::any_of(FPendentes.begin(), FPendentes.end(),
                     [&](const TPendente& p) { return p.Container == container && p.Base == base; });
}

std::vector<TConjuntoPublicado> TEnvioAzure::PublicaPendentes() {
  std::vector<TConjuntoPublicado> publicados;
  const auto agora = std::chrono::steady_clock::now();
  std::vector<TPendente> vez;
  for (auto it = FPendentes.begin(); it != FPendentes.end();) {
    if (it->Proxima <= agora) {
      vez.push_back(*it);
      it = FPendentes.erase(it);
    } else {
      ++it;
    }
  }
  if (vez.empty()) return publicados;
  const bool conectado = ConexaoAzure();
  for (const auto& p : vez) {
    const std::string nome = p.Base.empty() ? "os envios em preparo de " + p.Container : p.Base;
    EDesfecho d = EDesfecho::Indeciso;
    std::string erro;
    if (conectado) {
      try {
        if (p.Base.empty()) {
          d = RecuperaEnviosPendentes(p.Container, publicados);
          if (d == EDesfecho::Nada) EsqueceConteiner(p.Container);
        } else {
          d = RecuperaConjunto(p.Container, p.Base, p.Raiz, publicados);
        }
      } catch (const EStopRequested&) {
        FPendentes.push_back(p);
        throw;
      } catch (const std::exception& e) {
        erro = e.what();
      }
    }
    if (d != EDesfecho::Indeciso) continue;  // settled, and said so
    // Tried again later, with the wait doubled up to its limit.
    auto espera = std::min(p.Espera * 2, FOpcoes.EsperaRepublicacaoMaxima);
    FRunLog.Adiciona(" - Nova tentativa de publicação de " + nome + " falhou" + (erro.empty() ? "" : " - " + erro) +
                     "; a próxima em " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(p.Espera).count()) +
                     " s");
    FPendentes.push_back({p.Container, p.Base, p.Raiz, espera, std::chrono::steady_clock::now() + p.Espera});
  }
  return publicados;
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
  // What an interrupted run of this name left is settled before this week's set is staged.
  auto raizes = RaizesDe(C, base);
  if (!raizes) throw std::runtime_error("Não foi possível listar o envio em preparo de " + base);
  std::vector<std::string> mantidas;
  for (const auto& r : *raizes) {
    if (r.find(FDono) == std::string::npos) continue;
    auto d = RecuperaConjunto(C, base, r, FPublicadosNoEnvio);
    if (d == EDesfecho::Indeciso) {
      AdicionaPendente(C, base, r);
      throw std::runtime_error("O envio anterior de " + base + " deixado em preparo não pôde ser resolvido");
    }
    if (d == EDesfecho::Mantido) mantidas.push_back(r);
  }

  // Each staging has a root of its own, so nothing an earlier one left passes for this one's.
  const std::string raiz = RaizBase(base) + FDono + "." + CarimboUtc(std::chrono::system_clock::now()) + "/";
  const std::string preparo = raiz + publicado;
  LembraConteiner(C);
  const TCorte corte = DividePartes(archive, kTamanhoParte);
  // The archive's digest for the record, read on a thread of its own while the pieces go up.
  auto md5 = std::async(std::launch::async, [archive] { return HashArquivo(archive); });
  // The record and the manifest go up only once every piece is acknowledged and listed, and
  // only when the archive the pieces were read from did not change meanwhile (a set of two
  // archives).
  std::vector<std::string> faltam = EnviaEConfere(C, preparo, corte.Pecas);
  std::error_code ec;
  const bool mudou = std::filesystem::file_size(archive, ec) != corte.Tamanho || ec ||
                     std::filesystem::last_write_time(archive, ec) != corte.Modificado || ec;
  if (faltam.empty() && !mudou) {
    TRegistroPreparo reg{corte.Tamanho, corte.Pecas.size(), md5.get(), row.Bco_Fil(),
                         TFrmPrincipal::CodigoSistema(PathDataBase(row.Bco_Des()))};
    faltam = EnviaEConfere(C, preparo, {{base + kExtRegistro, {{}, 0, 0, reg.Texto(), {}}}});
    if (faltam.empty()) faltam = EnviaEConfere(C, preparo, {corte.Manifesto});
  }
  if (!faltam.empty() || mudou) {
    FRunLog.Adiciona(" - Erro Upload - " + archive +
                     (mudou ? " - o arquivo mudou durante o envio" : " - partes ausentes na nuvem: " + Junta(faltam)));
    ApagaPreparo(C, raiz);
    return false;
  }
  try {
    Publica(C, preparo, publicado, base, corte.Pecas.size());
  } catch (const EStopRequested&) {
    throw;
  } catch (const std::exception& e) {
    // Cut off halfway, the published name may have no manifest while the staged set is whole:
    // one more attempt now, then at the next ticks until it holds.
    FRunLog.Adiciona(" - Erro na publicação de " + base + " - " + e.what());
    TStopDeferral adiada;
    std::vector<TConjuntoPublicado> ignorados;
    EDesfecho d = EDesfecho::Indeciso;
    try {
      d = RecuperaConjunto(C, base, raiz, ignorados);
    } catch (const std::exception&) {
    }
    if (d != EDesfecho::Publicado) {
      AdicionaPendente(C, base, raiz);
      return false;
    }
  }
  // This week's set is in place: what earlier stagings left that could not be proven is
  // replaced now.
  for (const auto& r : mantidas) {
    ApagaPreparo(C, r);
    FRunLog.Adiciona(" - Envio interrompido de " + base + " descartado");
  }
  return true;
}

}  // namespace zarvo
