#include "backupset/RestauracaoNuvem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "backupset/BaixaConjunto.h"
#include "backupset/ConjuntoBackup.h"
#include "common/Text.h"
#include "common/ZipEntryInflater.h"
#include "firebird/FbkHeader.h"
#include "platform/StopRequest.h"
#include "platform/TextFiles.h"

namespace zarvo {

namespace fs = std::filesystem;

namespace {

constexpr size_t kEmVoo = 3;             // downloads at a time
constexpr size_t kPecasAFrente = 4;      // pieces fetched ahead of the one being read, at most
constexpr size_t kBloco = 1024 * 1024;   // a piece is read in blocks of this size
constexpr uint64_t kMaiorManifesto = 4 * 1024 * 1024;

// A folder of this run's own (0700) under base, removed with everything in it.
class TPastaPrivada {
 public:
  explicit TPastaPrivada(const fs::path& base) {
    // The private folder is reached by its name: in a folder where another account may rename
    // what is not its own, the folder could be swapped for one that account prepared.
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      throw std::runtime_error("A pasta temporária " + base.string() + " não existe");
    const bool soDoDono = (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (st.st_uid == 0 || st.st_uid == ::geteuid());
    if (!soDoDono && (st.st_mode & S_ISVTX) == 0)
      throw std::runtime_error("A pasta temporária " + base.string() +
                               " pode ser alterada por outras contas; use TMPDIR com uma pasta só sua");
    std::string modelo = (base / "zarvo-restauracao-XXXXXX").string();
    if (!::mkdtemp(modelo.data()))
      throw std::runtime_error("Não foi possível criar uma pasta temporária em " + base.string() + ": " +
                               std::strerror(errno));
    FCaminho = modelo;
  }
  ~TPastaPrivada() {
    std::error_code ec;
    fs::remove_all(FCaminho, ec);
  }
  TPastaPrivada(const TPastaPrivada&) = delete;
  TPastaPrivada& operator=(const TPastaPrivada&) = delete;
  const fs::path& Caminho() const { return FCaminho; }

 private:
  fs::path FCaminho;
};

// A descriptor closed once, at the first Fecha or at the end.
class TDescritor {
 public:
  explicit TDescritor(int fd = -1) : FFd(fd) {}
  ~TDescritor() { Fecha(); }
  TDescritor(const TDescritor&) = delete;
  TDescritor& operator=(const TDescritor&) = delete;
  int Fd() const { return FFd; }
  void Fecha() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }

 private:
  int FFd;
};

// A manifest line names a piece beside the manifest: a plain file name, nothing else.
bool NomeSimples(const std::string& nome) {
  return IsSafeCloudFileName(nome) && nome.find('/') == std::string::npos && nome.find('\\') == std::string::npos;
}

// The pieces fetched by three threads into the private folder, handed out in order; no more
// than kPecasAFrente wait ahead of the one being read, so the disk and memory used stay flat.
class TBuscaPecas {
 public:
  TBuscaPecas(TCloudPopulator& store, const TConjuntoNuvem& conjunto, fs::path pasta)
      : FStore(store), FConjunto(conjunto), FPasta(std::move(pasta)), FErros(conjunto.Pecas.size()),
        FProntas(conjunto.Pecas.size(), false) {
    try {
      for (size_t i = 0; i < std::min(kEmVoo, conjunto.Pecas.size()); ++i)
        FThreads.emplace_back([this] { Trabalha(); });
    } catch (...) {
      // No destructor runs for a constructor that throws: the threads already started end here.
      Encerra();
      for (auto& t : FThreads) t.join();
      throw;
    }
  }
  ~TBuscaPecas() {
    Encerra();
    for (auto& t : FThreads) t.join();
  }

  // Piece i's file once fetched. Throws EDownloadBackup naming a piece that could not be
  // fetched, EStopRequested on a stop.
  fs::path Proxima(size_t i) {
    std::unique_lock lock(FLock);
    for (;;) {
      if (FProntas[i]) break;
      if (FFim) throw EStopRequested();
      FCv.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      ThrowIfStopRequested();
      lock.lock();
    }
    const std::string& peca = FConjunto.Pecas[i];
    if (FErros[i])
      throw EDownloadBackup("Download Incompleto! A parte " + peca + " não foi baixada: " + *FErros[i] + ".", {peca});
    return FPasta / peca;
  }
  // Piece i was read (and its file removed): room for one more.
  void Lida(size_t i) {
    std::lock_guard lock(FLock);
    FLidas = i + 1;
    FCv.notify_all();
  }
  void Encerra() {
    std::lock_guard lock(FLock);
    FFim = true;
    FCv.notify_all();
  }

 private:
  void Trabalha() {
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(FLock);
        FCv.wait(lock, [&] { return FFim || (FProxima < FProntas.size() && FProxima < FLidas + kPecasAFrente); });
        if (FFim || FProxima >= FProntas.size()) return;
        i = FProxima++;
      }
      const std::string& peca = FConjunto.Pecas[i];
      const std::string nome = FConjunto.Manifesto.Path + peca;
      std::string erro;
      bool ok = false;
      // The store's transport already tries a failed or damaged transfer again.
      try {
        ok = FStore.GetFileNow(FConjunto.Manifesto.Container, nome, FPasta / peca, erro);
        // No piece of a set is larger than the cut: a larger one is not this backup's.
        std::error_code ec;
        if (ok && fs::file_size(FPasta / peca, ec) > kTamanhoParte) {
          ok = false;
          erro = "a parte " + peca + " é maior que as partes de um backup";
        }
      } catch (const std::exception& e) {
        erro = e.what();
      }
      std::lock_guard lock(FLock);
      if (!ok) FErros[i] = erro.empty() ? std::string("erro desconhecido") : erro;
      FProntas[i] = true;
      FCv.notify_all();
    }
  }

  TCloudPopulator& FStore;
  const TConjuntoNuvem& FConjunto;
  const fs::path FPasta;
  std::mutex FLock;
  std::condition_variable FCv;
  size_t FProxima = 0, FLidas = 0;
  bool FFim = false;
  std::vector<std::optional<std::string>> FErros;
  std::vector<bool> FProntas;
  std::vector<std::thread> FThreads;  // last: they use everything above
};

// The pieces read in order, the archive's entry inflated from them and written into a socket
// whose other end the restore service reads; on a thread of its own.
class TFluxoRestauracao {
 public:
  TFluxoRestauracao(TCloudPopulator& store, const TConjuntoNuvem& conjunto, const TOpcoesRestauracaoNuvem& opcoes)
      : FConjunto(conjunto), FOpcoes(opcoes), FPasta(opcoes.Temporaria) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      throw std::runtime_error(std::string("Não foi possível ligar o download à restauração: ") + std::strerror(errno));
    FLeitura = std::make_unique<TDescritor>(fds[0]);
    FEscrita = std::make_unique<TDescritor>(fds[1]);
    FBusca = std::make_unique<TBuscaPecas>(store, conjunto, FPasta.Caminho());
    FThread = std::thread([this] { Produz(); });
  }
  ~TFluxoRestauracao() { Encerra(); }
  TFluxoRestauracao(const TFluxoRestauracao&) = delete;
  TFluxoRestauracao& operator=(const TFluxoRestauracao&) = delete;

  int Leitura() const { return FLeitura->Fd(); }

  // The backup file's expected size, once the archive's header came; the stream's error if it
  // failed first.
  uint64_t TamanhoDoBackup() {
    std::unique_lock lock(FLock);
    FCv.wait(lock, [&] { return FTamanho || FFim; });
    if (FTamanho) return *FTamanho;
    std::rethrow_exception(FErro ? FErro : std::make_exception_ptr(std::runtime_error("Cópia de Segurança Inexistente!")));
  }

  // What the backup's first bytes say of the database, once they came (nullopt: not known).
  std::optional<TFbkHeader> Cabecalho() {
    std::unique_lock lock(FLock);
    FCv.wait(lock, [&] { return FInicio.size() >= kFbkHeaderBytes || FFim; });
    return ReadFbkHeader(FInicio);
  }

  // After the restore read what it needed: the rest read to the end, then the stream's verdict.
  void Confirma() {
    std::vector<char> resto(64 * 1024);
    for (;;) {
      ssize_t n = ::read(FLeitura->Fd(), resto.data(), resto.size());
      if (n == 0) break;
      if (n < 0 && errno != EINTR) break;
    }
    if (FThread.joinable()) FThread.join();
    if (FErro) std::rethrow_exception(FErro);
  }

  std::exception_ptr Erro() {
    std::lock_guard lock(FLock);
    return FErro;
  }

  // Abandons what is in flight: the restore's end closed first, so the stream stops writing.
  void Encerra() {
    if (FLeitura) ::shutdown(FLeitura->Fd(), SHUT_RDWR);
    if (FBusca) FBusca->Encerra();
    if (FThread.joinable()) FThread.join();
    FBusca.reset();
  }

 private:
  void Envia(const char* dados, size_t n) {
    if (FInicio.size() < kFbkHeaderBytes) {
      std::lock_guard lock(FLock);
      FInicio.append(dados, std::min(n, kFbkHeaderBytes - FInicio.size()));
      if (FInicio.size() >= kFbkHeaderBytes) FCv.notify_all();
    }
    while (n > 0) {
      ssize_t w = ::send(FEscrita->Fd(), dados, n, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) throw std::runtime_error("A restauração deixou de ler a cópia de segurança");
      dados += w;
      n -= static_cast<size_t>(w);
    }
  }

  void Produz() {
    try {
      const std::string esperado = FConjunto.Nome + ".fbk";
      std::optional<TFileReplacement> junta;
      if (FOpcoes.Guarda) junta.emplace(*FOpcoes.Guarda / (FConjunto.Nome + ".zip"), kModoPrivado);
      TZipEntryInflater entrada([this](const char* d, size_t n) { Envia(d, n); },
                                [&](const TZipEntryHeader& h) {
                                  // Only the backup file the archive is named after is restored.
                                  if (!NomeSimples(h.Name) || !SameText(h.Name, esperado))
                                    throw std::runtime_error("Cópia de Segurança Inexistente! (o arquivo " +
                                                             FConjunto.Nome + ".zip contém " +
                                                             UnsafeCloudNameText(h.Name) + ")");
                                  // The service's archives declare the backup's size up front; one
                                  // that does not could inflate without a bound over the disk.
                                  if (!h.Size)
                                    throw std::runtime_error("O arquivo " + FConjunto.Nome +
                                                             ".zip não declara o tamanho da cópia de segurança");
                                  std::lock_guard lock(FLock);
                                  FTamanho = *h.Size;
                                  FCv.notify_all();
                                });
      std::string bloco(kBloco, '\0');
      for (size_t i = 0; i < FConjunto.Pecas.size(); ++i) {
        const fs::path peca = FBusca->Proxima(i);
        TDescritor fd(::open(peca.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.Fd() < 0) throw std::runtime_error(peca.string() + ": " + std::strerror(errno));
        // Gone from the folder at once; read through the open descriptor.
        ::unlink(peca.c_str());
        for (;;) {
          ssize_t n = ::read(fd.Fd(), bloco.data(), bloco.size());
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) throw std::runtime_error(peca.string() + ": " + std::strerror(errno));
          if (n == 0) break;
          ThrowIfStopRequested();
          const std::string_view lido(bloco.data(), static_cast<size_t>(n));
          if (junta) junta->Write(lido);
          entrada.Feed(lido);
        }
        FBusca->Lida(i);
      }
      entrada.Finish();
      if (junta) junta->Commit();
    } catch (...) {
      std::lock_guard lock(FLock);
      FErro = std::current_exception();
    }
    {
      std::lock_guard lock(FLock);
      FFim = true;
      FCv.notify_all();
    }
    // The end of the input: after an error the restore finds its backup cut short.
    FEscrita->Fecha();
  }

  const TConjuntoNuvem& FConjunto;
  const TOpcoesRestauracaoNuvem& FOpcoes;
  TPastaPrivada FPasta;
  std::unique_ptr<TDescritor> FLeitura, FEscrita;
  std::unique_ptr<TBuscaPecas> FBusca;
  std::mutex FLock;
  std::condition_variable FCv;
  std::optional<uint64_t> FTamanho;
  std::string FInicio;  // the backup's first bytes, up to kFbkHeaderBytes
  bool FFim = false;
  std::exception_ptr FErro;
  std::thread FThread;
};

}  // namespace

TConjuntoNuvem LeConjuntoNuvem(TCloudPopulator& store, const std::string& nome, const TCloudFile& manifesto,
                               const fs::path& temporaria) {
  TConjuntoNuvem c;
  c.Nome = nome;
  c.Manifesto = manifesto;
  std::string texto;
  {
    TPastaPrivada pasta(temporaria);
    std::string erro;
    if (!store.GetFileNow(manifesto.Container, manifesto.Path + manifesto.Name, pasta.Caminho() / "manifesto", erro))
      throw EDownloadBackup("Não foi possível baixar a lista de partes do backup " + nome + ": " + erro);
    // A manifest names at most 65535 pieces of a short name each.
    std::error_code ec;
    if (fs::file_size(pasta.Caminho() / "manifesto", ec) > kMaiorManifesto || ec)
      throw EDownloadBackup("A lista de partes do backup " + nome + " não é válida: grande demais");
    texto = ReadWholeFile(pasta.Caminho() / "manifesto");
  }
  for (const auto& l : SplitLines(texto))
    if (!Trim(l).empty()) c.Pecas.push_back(l);
  if (c.Pecas.empty()) throw EDownloadBackup("A lista de partes do backup " + nome + " está vazia");
  // The pieces are nome.0001, nome.0002, … in order; anything else is not this backup's.
  for (size_t i = 0; i < c.Pecas.size(); ++i) {
    const std::string& l = c.Pecas[i];
    if (!NomeSimples(l))
      throw EDownloadBackup("A lista de partes do backup " + nome +
                            " nomeia um arquivo fora da pasta: " + UnsafeCloudNameText(l));
    if (l != NomePeca(nome, i + 1)) throw EDownloadBackup("A lista de partes do backup " + nome + " não é válida: " + l);
  }
  // Every piece the manifest names must be there before anything is fetched.
  TCloudFilesRef atual = std::make_shared<TCloudFileDictionary>();
  store.SetPath(manifesto.Container, manifesto.Path, atual);
  std::vector<std::string> ausentes;
  for (const auto& l : c.Pecas) {
    const TCloudFile* f = atual->Find(l);
    if (!f || f->FileType != cftFile) ausentes.push_back(l);
  }
  if (!ausentes.empty()) throw EDownloadBackup("Backup Incompleto no Servidor! Verifique!", ausentes);
  c.Tamanho = c.Pecas.size() * kTamanhoParte;
  return c;
}

std::optional<fs::path> RestauraDaNuvem(TCloudPopulator& store, const TConjuntoNuvem& conjunto,
                                        TRestauracaoSegura& restauracao, const TOpcoesRestauracaoNuvem& opcoes,
                                        const TServiceLineFunc& linha) {
  TFluxoRestauracao fluxo(store, conjunto, opcoes);
  try {
    const uint64_t tamanho = fluxo.TamanhoDoBackup();
    return restauracao.Executa(fluxo.Leitura(), tamanho, conjunto.Nome + ".fbk", fluxo.Cabecalho(),
                               [&] { fluxo.Confirma(); }, linha);
  } catch (...) {
    // The stream's own error says why the restore found its backup cut short.
    std::exception_ptr erro = fluxo.Erro();
    fluxo.Encerra();
    if (StopRequested()) throw EStopRequested();
    if (erro) std::rethrow_exception(erro);
    throw;
  }
}

}  // namespace zarvo
