#include "backupset/PublicacaoConjunto.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <exception>
#include <map>
#include <mutex>
#include <regex>
#include <system_error>
#include <thread>

#include "common/Clock.h"
#include "common/Text.h"
#include "platform/EventLog.h"
#include "platform/StopRequest.h"
#include "platform/TextFiles.h"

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

// A manifest or a record larger than this is not one of ours (65535 names of 20 bytes fit).
constexpr uint64_t kMaxArquivoPequeno = 4u << 20;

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
    if (ultima ? it->second >= kTamanhoParte : it->second != kTamanhoParte) return false;
    soma += it->second;
  }
  return !total || soma == *total;
}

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

}  // namespace

std::string TPublicacaoConjunto::RaizBase(const std::string& base) { return kPrefixoPreparo + base + "/"; }

std::string TPublicacaoConjunto::RaizNova(const std::string& base, const std::string& dono,
                                          std::chrono::system_clock::time_point agora) {
  return RaizBase(base) + dono + "." + CarimboUtc(agora) + "/";
}

TPublicacaoConjunto::TPublicacaoConjunto(TCloudPopulator& store, std::filesystem::path pasta, std::string dono,
                                         std::chrono::seconds idadeOrfao, TLinha linha)
    : FStore(store), FPasta(std::move(pasta)), FDono(std::move(dono)), FIdadeOrfao(idadeOrfao), FLinha(std::move(linha)) {}

std::optional<std::string> TPublicacaoConjunto::LeArquivo(const std::string& container, const std::string& name) {
  const auto [dir, file] = PastaEArquivo(name);
  const std::filesystem::path local = FPasta / file;
  std::error_code ec;
  std::filesystem::remove(local, ec);
  FStore.Log("Verificando: " + name, cltInfo);
  std::string erro;
  if (!FStore.GetFileNow(container, name, local, erro)) {
    FStore.Log(erro, cltError);
    return std::nullopt;
  }
  std::string texto = ReadWholeFile(local);
  std::filesystem::remove(local, ec);
  return texto;
}

void TPublicacaoConjunto::ApagaPreparo(const std::string& container, const std::string& raiz) {
  auto names = FStore.ListNames(container, raiz);
  if (!names) return;
  // What describes the set first: a set without its manifest is never taken for complete.
  std::vector<std::string> pecas, descricao;
  for (const auto& n : *names)
    (EndsText(".fmd", n) || EndsText(kExtRegistro, n) ? descricao : pecas).push_back(n);
  for (const auto& n : descricao) FStore.DeleteName(container, n);
  TresDeCadaVez(pecas, [&](const std::string& n) { return FStore.DeleteName(container, n); });
}

void TPublicacaoConjunto::Publica(const std::string& container, const std::string& preparo, const std::string& publicado,
                          const std::string& base, uint64_t partes) {
  TStopDeferral adiada;
  const std::string manifest = NomeManifesto(base);
  auto antes = FStore.ListNames(container, publicado + base + ".");
  if (!antes) throw std::runtime_error("Não foi possível listar o envio anterior de " + publicado + base);
  auto apaga = [&](const std::string& name) {
    const auto [dir, file] = PastaEArquivo(name);
    return FStore.DeleteFile(TCloudFile::Create(file, container, dir, cftFile, SystemNow()));
  };
  // Last week's set: its manifest read and removed first, so that it no longer counts and its
  // pieces may go; then the pieces it names and any other piece of that name.
  std::vector<std::string> velhas;
  if (Contains(*antes, publicado + manifest)) {
    auto texto = LeArquivo(container, publicado + manifest);
    if (!texto) throw std::runtime_error("Não foi possível ler " + publicado + manifest);
    for (const auto& l : SplitLines(*texto))
      if (Contains(*antes, publicado + l) && EPeca(publicado + l, publicado, base) && !Contains(velhas, publicado + l))
        velhas.push_back(publicado + l);
    if (!apaga(publicado + manifest)) throw std::runtime_error("Não foi possível apagar " + publicado + manifest);
  }
  for (const auto& n : *antes)
    if (EPeca(n, publicado, base) && !Contains(velhas, n)) velhas.push_back(n);
  // Said here, in order, while the deletes run three at a time; a piece that stays is
  // overwritten by the copy or removed by the next publication.
  for (const auto& n : velhas) FStore.Log("Deletando: " + n, cltInfo);
  auto naoApagadas =
      TresDeCadaVez(velhas, [&](const std::string& n) { return FStore.DeleteName(container, n); });
  std::vector<std::string> pieces;
  for (uint64_t i = 1; i <= partes; ++i) pieces.push_back(NomePeca(base, i));
  auto naoCopiadas = TresDeCadaVez(
      pieces, [&](const std::string& p) { return FStore.CopyFile(container, preparo + p, publicado + p); });
  if (!naoCopiadas.empty())
    throw std::runtime_error("Não foi possível copiar " + preparo + naoCopiadas.front() + " para " + publicado +
                             naoCopiadas.front());
  if (!FStore.CopyFile(container, preparo + manifest, publicado + manifest))
    throw std::runtime_error("Não foi possível copiar " + preparo + manifest + " para " + publicado + manifest);
  FLinha(" - Backup " + publicado + manifest + " publicado na nuvem (" + std::to_string(partes) +
                   (partes == 1 ? " parte)" : " partes)"));
  // Published: what fails from here on leaves leftovers, not a broken set.
  std::vector<std::string> sobras;
  for (const auto& n : naoApagadas)
    if (!Contains(pieces, n.substr(publicado.size()))) sobras.push_back(n);
  // The staged set: its description first, so that what is left of it is never taken for
  // complete; its names are all known, so no listing is needed. A store that throws here (a
  // connection lost, a stop) leaves leftovers too: the set is published all the same.
  try {
    for (const auto& n : {preparo + manifest, preparo + base + kExtRegistro})
      if (!FStore.DeleteName(container, n)) sobras.push_back(n);
    std::vector<std::string> staged;
    for (const auto& p : pieces) staged.push_back(preparo + p);
    for (const auto& n :
         TresDeCadaVez(staged, [&](const std::string& n) { return FStore.DeleteName(container, n); }))
      sobras.push_back(n);
  } catch (const std::exception& e) {
    sobras.push_back(preparo + " (" + e.what() + ")");
  }
  if (!sobras.empty())
    FLinha(" - Aviso - não foi possível apagar da nuvem: " + JoinWithComma(sobras) +
                     " (o backup publicado está completo; sai na próxima publicação)");
}

std::optional<std::vector<std::string>> TPublicacaoConjunto::RaizesDe(const std::string& container, const std::string& base) {
  const std::string raizBase = RaizBase(base);
  auto names = FStore.ListNames(container, raizBase);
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
      if (!quando || agora - *quando < FIdadeOrfao) continue;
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

EDesfecho TPublicacaoConjunto::RecuperaConjunto(const std::string& container, const std::string& base,
                                                     const std::string& raiz,
                                                     std::vector<TConjuntoPublicado>& publicados) {
  auto listados = FStore.ListItems(container, raiz);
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
  // The pieces the manifest names; 0 for no manifest or one that is not of this set.
  uint64_t nomeadas = 0;
  if (textoManifesto)
    if (auto lidas = PecasDoManifesto(*textoManifesto, base)) nomeadas = *lidas;
  // The piece count of a set proven complete; 0 when it is not.
  uint64_t partes = 0;
  if (coerente && reg && nomeadas > 0 && nomeadas == reg->Partes &&
      PecasPresentes(tamanhos, raiz + *publicado, base, nomeadas, reg->Tamanho))
    partes = nomeadas;
  const bool completo = partes > 0;

  // Whether the published set is whole; nullopt when that cannot be seen.
  auto publicadoCompleto = [&]() -> std::optional<bool> {
    auto pub = FStore.ListItems(container, *publicado + base + ".");
    if (!pub) return std::nullopt;
    const TTamanhos pubTamanhos = Tamanhos(*pub);
    auto it = pubTamanhos.find(*publicado + manifest);
    if (it == pubTamanhos.end() || it->second > kMaxArquivoPequeno) return false;
    auto texto = LeArquivo(container, it->first);
    if (!texto) return std::nullopt;
    auto np = PecasDoManifesto(*texto, base);
    return np && PecasPresentes(pubTamanhos, *publicado, base, *np, std::nullopt);
  };
  auto descarta = [&] {
    ApagaPreparo(container, raiz);
    FLinha(" - Envio interrompido de " + base + " descartado");
    return EDesfecho::Descartado;
  };
  // Another service's orphan never replaces a whole published set: it may be older than it.
  const bool meu = raiz.compare(RaizBase(base).size(), FDono.size() + 1, FDono + ".") == 0;
  if (completo && !meu) {
    auto pubCompleto = publicadoCompleto();
    if (!pubCompleto) return EDesfecho::Indeciso;
    if (*pubCompleto) return descarta();
  }
  if (completo) {
    Publica(container, raiz + *publicado, *publicado, base, partes);
    // Published: reported whatever the tidying below meets.
    publicados.push_back({container, base, *reg});
    FLinha(" - Envio interrompido de " + base + " concluído na nuvem");
    try {
      TStopDeferral adiada;
      ApagaPreparo(container, raiz);  // anything else the interrupted run staged
    } catch (const std::exception& e) {
      FLinha(" - Aviso - não foi possível apagar da nuvem: " + raiz + " (" + e.what() + ")");
    }
    return EDesfecho::Publicado;
  }

  // Not provable: kept unless the published set is whole.
  auto pubCompleto = publicadoCompleto();
  if (!pubCompleto) return EDesfecho::Indeciso;
  if (*pubCompleto) return descarta();
  const std::string linha = " - Envio interrompido de " + base + " sem nenhum conjunto completo na nuvem: as partes de " +
                            *publicado + " e de " + raiz + " foram mantidas para o técnico";
  FLinha(linha);
  EventLogError(linha.substr(3));
  return EDesfecho::Mantido;
}

}  // namespace zarvo
