// The service's cloud upload of its backup archives: the connection, what an interrupted run
// left settled before a set of the same name is staged, the staging and publication (through
// the backup-set layer), the retry queue of publications that failed, and the containers list.
#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "common/Md5.h"
#include "common/Text.h"
#include "identificacao/Identificacao.h"
#include "platform/EventLog.h"
#include "platform/StopRequest.h"
#include "platform/TextFiles.h"
#include "service/Principa.h"
#include "service/EnvioAzure.h"

namespace zarvo {

namespace {

// The one connection's name; FConnections keys it upper-cased.
constexpr const char* kConexaoNome = "zarvobackupcloud";


std::string NomeDoHost() {
  // The buffer is zeroed and gethostname gets one byte less than its size, so the name always ends
  // in a zero even when cut short; a failure gives an empty name.
  char h[256] = {};
  if (gethostname(h, sizeof h - 1) != 0) return "";
  return h;
}

bool ENomeDeConteiner(const std::string& n) {
  // 1 to 63 characters, each a lowercase letter, digit or hyphen; used to filter the containers
  // file and before writing to it.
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
  // The owner tag is the first 16 hex digits of the MD5 of host name, newline and canonical
  // program folder (the raw folder when that fails), lowercased; it marks the staging roots this
  // installation made.
  FDono = LowerCase(Md5Hex(NomeDoHost() + "\n" + (ec ? FProgramDir : pasta).string())).substr(0, 16);
}

TPublicacaoConjunto TEnvioAzure::Publicacao() {
  // A new object over the current store on each call, so the store must have been created by
  // ConexaoAzure; its lines go to the run log.
  return TPublicacaoConjunto(*FPopulator, FProgramDir, FDono, FOpcoes.IdadeOrfao,
                             [this](const std::string& linha) { FRunLog.Adiciona(linha); });
}

bool TEnvioAzure::EnviaBackupAzure(const std::string& archive, const TBancoRow& row, const std::string& nomeArq) {
  // Nothing is uploaded unless the connection succeeds.
  return ConexaoAzure() && UploadSelectedLocalFiles(archive, row, nomeArq);
}

bool TEnvioAzure::ConexaoAzure() {
  // The previous store waits for its own jobs as it goes, so freeing it here is safe.
  FPopulator.reset();
  FCloudFiles = std::make_shared<TCloudFileDictionary>();
  CarregaConexoes();
  auto it = FConnections.find(UpperCase(kConexaoNome));
  // Without the connection, false and no store.
  if (it == FConnections.end()) return false;
  if (!FPopulator || !SameText(FPopulator->ConnectionId(), it->second->DisplayName())) {
    FCloudFiles->Clear();
    FPopulator = CreatePopulator(it->second.get());
    // A null store from CreatePopulator is a failure; true comes only after a store was made and
    // given the logger.
    if (!FPopulator) return false;
    FPopulator->SetLogger(&FLogger);
    return true;
  }
  return false;
}

void TEnvioAzure::CarregaConexoes() {
  // Rebuilt on each call with the single azure connection taken from the settings.
  FConnections.clear();
  auto conn =
      std::make_unique<TCloudConnection>(kConexaoNome, FSettings.CloudAccountName(), FSettings.CloudAccountKey(),
                                         CloudTypeFromString("azure"), TCloudEndpoints::FromSettings(FSettings),
                                         FOpcoes.Nuvem);
  FConnections[UpperCase(conn->DisplayName())] = std::move(conn);
}

TEnvioAzure::EDesfecho TEnvioAzure::RecuperaEnviosPendentes(const std::string& container,
                                                            std::vector<TConjuntoPublicado>& publicados) {
  // A failed listing of the staging prefix leaves everything undecided.
  auto names = FPopulator->ListNames(container, kPrefixoPreparo);
  if (!names) return EDesfecho::Indeciso;
  std::vector<std::string> bases;
  const size_t len = std::string(kPrefixoPreparo).size();
  for (const auto& n : *names) {
    // The base is the text between the prefix and the next '/': a name like prefix + "copia1/r/x"
    // gives "copia1"; names with no '/' after the prefix are skipped, and each base is kept once.
    size_t slash = n.find('/', len);
    if (slash == std::string::npos) continue;
    std::string base = n.substr(len, slash - len);
    if (!Contains(bases, base)) bases.push_back(base);
  }
  bool limpo = true;
  for (const auto& b : bases) {
    auto raizes = Publicacao().RaizesDe(container, b);
    // If a base's roots cannot be listed the whole container is undecided.
    if (!raizes) return EDesfecho::Indeciso;
    for (const auto& r : *raizes) {
      EDesfecho d = EDesfecho::Indeciso;
      try {
        d = Publicacao().RecuperaConjunto(container, b, r, publicados);
      } catch (const EStopRequested&) {
        // A stop goes on to the caller; any other error is logged and leaves that root undecided.
        throw;
      } catch (const std::exception& e) {
        FRunLog.Adiciona(" - Erro Recuperação - " + std::string(e.what()));
      }
      // An undecided root is queued for a later try; an undecided or kept one means the container
      // is not clean.
      if (d == EDesfecho::Indeciso) AdicionaPendente(container, b, r);
      if (d == EDesfecho::Indeciso || d == EDesfecho::Mantido) limpo = false;
    }
  }
  // Nada only when every root was settled without keeping anything.
  return limpo ? EDesfecho::Nada : EDesfecho::Mantido;
}

std::vector<std::string> TEnvioAzure::ConteineresEmPreparo() const {
  std::vector<std::string> r;
  try {
    // At most 64 * 1024 = 65,536 bytes; a missing file gives an empty list.
    auto texto = ReadTrustedFile(FProgramDir / kArquivoConteineres, 64 * 1024);
    if (!texto) return r;
    // Only valid names are kept, each once; a read error is logged and the names gathered so far
    // are returned.
    for (const auto& l : SplitLines(*texto))
      if (ENomeDeConteiner(l) && !Contains(r, l)) r.push_back(l);
  } catch (const std::exception& e) {
    EventLogError(e.what());
  }
  return r;
}

void TEnvioAzure::LembraConteiner(const std::string& container) {
  auto lista = ConteineresEmPreparo();
  const std::string c = LowerCase(container);
  // Lowercased first; an invalid name or one already listed writes nothing.
  if (!ENomeDeConteiner(c) || Contains(lista, c)) return;
  lista.push_back(c);
  try {
    // Written atomically in private mode; a write failure is only a warning and the upload goes
    // on.
    WriteFileAtomic(FProgramDir / kArquivoConteineres, JoinCrLf(lista), kModoPrivado);
  } catch (const std::exception& e) {
    // The contracts of the file are still looked at; only a run-time one may wait longer.
    EventLogWarning(e.what());
  }
}

void TEnvioAzure::EsqueceConteiner(const std::string& container) {
  auto lista = ConteineresEmPreparo();
  // Matched in lowercase; a container not listed leaves the file alone.
  auto it = std::find(lista.begin(), lista.end(), LowerCase(container));
  if (it == lista.end()) return;
  lista.erase(it);
  std::error_code ec;
  // Removing the last name deletes the file, ignoring removal errors; otherwise the rest is
  // rewritten.
  if (lista.empty())
    std::filesystem::remove(FProgramDir / kArquivoConteineres, ec);
  else
    WriteFileAtomic(FProgramDir / kArquivoConteineres, JoinCrLf(lista), kModoPrivado);
}

void TEnvioAzure::AdicionaPendente(const std::string& container, const std::string& base, const std::string& raiz) {
  // The same container, base and root is queued once.
  for (const auto& p : FPendentes)
    if (p.Container == container && p.Base == base && p.Raiz == raiz) return;
  // The first wait is EsperaRepublicacao, and the entry is due that long from now.
  FPendentes.push_back({container, base, raiz, FOpcoes.EsperaRepublicacao,
                        std::chrono::steady_clock::now() + FOpcoes.EsperaRepublicacao});
}

bool TEnvioAzure::PublicacaoPendente(const std::string& container, const std::string& base) const {
  // True for any root of that base.
  return std::any_of(FPendentes.begin(), FPendentes.end(),
                     [&](const TPendente& p) { return p.Container == container && p.Base == base; });
}

std::vector<TConjuntoPublicado> TEnvioAzure::PublicaPendentes() {
  std::vector<TConjuntoPublicado> publicados;
  const auto agora = std::chrono::steady_clock::now();
  std::vector<TPendente> vez;
  // Due entries are taken out of the queue; the rest stay for a later call.
  for (auto it = FPendentes.begin(); it != FPendentes.end();) {
    if (it->Proxima <= agora) {
      vez.push_back(*it);
      it = FPendentes.erase(it);
    } else {
      ++it;
    }
  }
  if (vez.empty()) return publicados;
  // One connection for all due entries; without it each stays undecided and is queued again.
  const bool conectado = ConexaoAzure();
  for (size_t i = 0; i < vez.size(); ++i) {
    const TPendente& p = vez[i];
    const std::string nome = p.Base.empty() ? "os envios em preparo de " + p.Container : p.Base;
    EDesfecho d = EDesfecho::Indeciso;
    std::string erro;
    if (conectado) {
      try {
        // An empty base stands for a container's whole staging; once it is settled with nothing
        // kept, the container leaves the containers file.
        if (p.Base.empty()) {
          d = RecuperaEnviosPendentes(p.Container, publicados);
          if (d == EDesfecho::Nada) EsqueceConteiner(p.Container);
        } else {
          d = Publicacao().RecuperaConjunto(p.Container, p.Base, p.Raiz, publicados);
        }
      } catch (const EStopRequested&) {
        // This one and the rest wait for the next start; what was published is reported.
        FPendentes.insert(FPendentes.end(), vez.begin() + static_cast<std::ptrdiff_t>(i), vez.end());
        return publicados;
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
  // A failure to create the container is only logged, without saving, and the upload goes on.
  try {
    FPopulator->CreateContainer(C);
  } catch (const std::exception& e) {
    FRunLog.AdicionaSemSalvar(" - Erro Try Interno UploadSelectedLocalFiles - " + std::string(e.what()));
  }
  FPopulator->SetPath(C, P, FCloudFiles);
  const std::string publicado = FPopulator->GetPath();
  // The archive's file name without its extension names the set.
  const std::string base = ChangeFileExt(ExtractFileName(archive), "");
  // What an interrupted run of this name left is settled before this week's set is staged.
  auto raizes = Publicacao().RaizesDe(C, base);
  if (!raizes) throw std::runtime_error("Não foi possível listar o envio em preparo de " + base);
  std::vector<std::string> mantidas;
  for (const auto& r : *raizes) {
    // Only roots carrying this installation's owner tag are settled here; other installations'
    // roots are left alone.
    if (r.find(FDono) == std::string::npos) continue;
    auto d = Publicacao().RecuperaConjunto(C, base, r, FPublicadosNoEnvio);
    // An undecided root is queued, and the upload stops rather than stage over it.
    if (d == EDesfecho::Indeciso) {
      AdicionaPendente(C, base, r);
      throw std::runtime_error("O envio anterior de " + base + " deixado em preparo não pôde ser resolvido");
    }
    // Kept roots are deleted only after this set is published.
    if (d == EDesfecho::Mantido) mantidas.push_back(r);
  }

  // Each staging has a root of its own, so nothing an earlier one left passes for this one's.
  const std::string raiz = TPublicacaoConjunto::RaizNova(base, FDono, std::chrono::system_clock::now());
  const std::string preparo = raiz + publicado;
  // The container is recorded before staging, so a staging left behind by a stop is still found.
  LembraConteiner(C);
  const TCorte corte = DividePartes(archive, kTamanhoParte);
  TPreparoConjunto preparoConjunto(*FPopulator, C, preparo, FOpcoes.EsperaUpload, FOpcoes.Nuvem.UploadContentMd5);
  const auto envio = preparoConjunto.Envia(archive, corte, base, row.Bco_Fil(),
                                           TFrmPrincipal::CodigoSistema(PathDataBase(row.Bco_Des())));
  // An incomplete staging is logged, as a changed file or as missing pieces, and deleted.
  if (!envio.Completo()) {
    FRunLog.Adiciona(" - Erro Upload - " + archive +
                     (envio.Mudou ? " - o arquivo mudou durante o envio"
                                  : " - partes ausentes na nuvem: " + JoinWithComma(envio.Faltam)));
    Publicacao().ApagaPreparo(C, raiz);
    return false;
  }
  try {
    Publicacao().Publica(C, preparo, publicado, base, corte.Pecas.size());
  } catch (const EStopRequested&) {
    throw;
  } catch (const std::exception& e) {
    // Cut off halfway, the published name may have no manifest while the staged set is whole:
    // one more attempt now, then at the next ticks until it holds.
    FRunLog.Adiciona(" - Erro na publicação de " + base + " - " + e.what());
    // A TStopDeferral is held across the one recovery attempt.
    TStopDeferral adiada;
    std::vector<TConjuntoPublicado> ignorados;
    EDesfecho d = EDesfecho::Indeciso;
    try {
      // Errors from recovery are swallowed and leave the root undecided; the sets it publishes are
      // not reported.
      d = Publicacao().RecuperaConjunto(C, base, raiz, ignorados);
    } catch (const std::exception&) {
    }
    // Anything but a publication queues the root for later tries, and the upload counts as failed.
    if (d != EDesfecho::Publicado) {
      AdicionaPendente(C, base, raiz);
      return false;
    }
  }
  // This week's set is in place: what earlier stagings left that could not be proven is
  // replaced now.
  for (const auto& r : mantidas) {
    // Reached only after this set's publication held.
    Publicacao().ApagaPreparo(C, r);
    FRunLog.Adiciona(" - Envio interrompido de " + base + " descartado");
  }
  return true;
}

}  // namespace zarvo
