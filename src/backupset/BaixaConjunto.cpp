#include "backupset/BaixaConjunto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "backupset/ConjuntoBackup.h"
#include "cloud/CloudPopulator.h"
#include "common/Text.h"
#include "platform/TextFiles.h"

namespace zarvo {

namespace {

namespace fs = std::filesystem;

// A manifest line names a piece beside the manifest: a plain file name, nothing else.
bool NomeSimples(const std::string& nome) {
  return IsSafeCloudFileName(nome) && nome.find('/') == std::string::npos && nome.find('\\') == std::string::npos;
}

// One cloud request's own limit, and a little more.
constexpr std::chrono::minutes kEsperaMaximaDosTrabalhos{16};

void Remove(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

std::optional<fs::path> BaixaBackup(TCloudPopulator& loja, const std::string& nome, const std::string& diretorio,
                                    const TCloudFilesRef& pCloudFiles, const TEventosDownload& eventos) {
  std::error_code ec;
  if (diretorio.empty() || !fs::is_directory(diretorio, ec)) return std::nullopt;
  const TCloudFile* achado = pCloudFiles ? pCloudFiles->Find(nome + ".fmd") : nullptr;
  if (!achado || achado->FileType != cftFile) return std::nullopt;
  const TCloudFile manifesto = *achado;
  TCloudPopulator* store = &loja;

  std::string D = diretorio;
  for (auto& c : D)
    if (c == '\\') c = '/';
  if (D.back() != '/') D += '/';
  const fs::path M = D + manifesto.Name;
  // Waits with the caller alive: on the transfer manager, never a blind sleep.
  auto espera = [&](int abaixoDe) {
    store->EsperaTransferencias(abaixoDe, std::chrono::milliseconds(10), [&] {
      if (eventos.Pulso) eventos.Pulso();
    });
  };

  // The manifest and the pieces never outlive the download, however it ends; a job still
  // writing a piece is waited for first. Only names that passed the manifest's check are ever
  // removed: a refused manifest may name any file of the folder (the live database).
  std::vector<std::string> linhas, baixadas;
  struct TLimpeza {
    TCloudPopulator& Store;
    const fs::path& M;
    const std::string& D;
    const std::vector<std::string>& Linhas;
    ~TLimpeza() {
      // Only this store's jobs, and no longer than one request may last: a job that never
      // ends must not hold the program.
      if (!Store.WaitForOwnJobs(kEsperaMaximaDosTrabalhos))
        Store.Log("A download was still running when its pieces were removed", cltError);
      for (const auto& l : Linhas) Remove(D + l);
      Remove(M);
    }
  } limpeza{loja, M, D, baixadas};

  // The manifest, fetched at once.
  {
    std::string erro;
    if (!store->GetFileNow(manifesto.Container, manifesto.Path + manifesto.Name, M, erro))
      throw EDownloadBackup("Não foi possível baixar a lista de partes do backup " + nome + ": " + erro);
  }
  for (const auto& l : SplitLines(ReadWholeFile(M)))
    if (!Trim(l).empty()) linhas.push_back(l);
  // The pieces are nome.0001, nome.0002, … in order; anything else is not this backup's.
  for (size_t i = 0; i < linhas.size(); ++i) {
    const std::string& l = linhas[i];
    if (!NomeSimples(l))
      throw EDownloadBackup("A lista de partes do backup " + nome +
                            " nomeia um arquivo fora da pasta: " + UnsafeCloudNameText(l));
    if (l != NomePeca(nome, i + 1))
      throw EDownloadBackup("A lista de partes do backup " + nome + " não é válida: " + l);
  }
  // Every piece the manifest names must be there before anything is fetched.
  TCloudFilesRef atual = std::make_shared<TCloudFileDictionary>();
  store->SetPath(manifesto.Container, manifesto.Path, atual);
  std::vector<std::string> ausentes;
  for (const auto& l : linhas) {
    const TCloudFile* f = atual->Find(l);
    if (!f || f->FileType != cftFile) ausentes.push_back(l);
  }
  if (!ausentes.empty()) throw EDownloadBackup("Backup Incompleto no Servidor! Verifique!", ausentes);
  std::vector<TCloudFile> partes;
  for (const auto& l : linhas) partes.push_back(*atual->Find(l));
  baixadas = linhas;
  // Pieces of an earlier download of the same name must not pass for this one's.
  for (const auto& p : partes) Remove(D + p.Name);
  if (eventos.Partes) eventos.Partes(partes, D);
  for (const auto& p : partes) {
    store->DownloadFile(p, D);
    if (eventos.ParteIniciada) eventos.ParteIniciada();
    espera(3);
  }
  espera(1);
  for (const auto& p : partes) {
    if (!fs::exists(D + p.Name, ec)) {
      store->DownloadFile(p, D);
      espera(1);
    }
  }

  std::vector<std::string> faltando;
  for (const auto& p : partes)
    if (!fs::exists(D + p.Name, ec)) faltando.push_back(p.Name);
  if (!faltando.empty())
    throw EDownloadBackup("Download Incompleto! A parte " + faltando.front() +
                              " não foi baixada; nenhum arquivo foi gerado. Tente novamente.",
                          faltando);
  // Joined in the manifest's order beside the target and renamed: a failed join never leaves
  // a short archive.
  const fs::path arquivo = D + nome + ".zip";
  try {
    // A new file under an unpredictable name (0600), never one planted at a guessed name.
    TFileReplacement junta(arquivo, kModoPrivado);
    for (const auto& l : linhas) {
      int fd = ::open((D + l).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error(l + ": " + std::strerror(errno));
      struct TFecha {
        int Fd;
        ~TFecha() { ::close(Fd); }
      } fecha{fd};
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw std::runtime_error(l + " não é um arquivo comum");
      junta.CopyFrom(fd, static_cast<uint64_t>(st.st_size));
    }
    junta.Commit();
  } catch (const std::exception& e) {
    throw EDownloadBackup("Não foi possível gravar " + arquivo.string() + ": " + e.what());
  }
  return arquivo;
}

}  // namespace zarvo
