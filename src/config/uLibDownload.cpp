// TFrmLib::GetCloudFilesDownload: a backup's pieces fetched and joined again.
#include <QCoreApplication>
#include <QProgressBar>
#include <cstdio>
#include <fstream>

#include "cloud/AzureBlobClient.h"
#include "cloud/CloudTransfer.h"
#include "common/Text.h"
#include "config/uLib.h"
#include "platform/TextFiles.h"

namespace zarvo {

namespace {

namespace fs = std::filesystem;

// A manifest line names a piece beside the manifest: a plain file name, nothing else.
bool NomeSimples(const std::string& nome) {
  return IsSafeCloudFileName(nome) && nome.find('/') == std::string::npos && nome.find('\\') == std::string::npos;
}

std::string NumeroDaParte(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", i);
  return buf;
}

void Remove(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

void TFrmLib::GetCloudFilesDownload(const std::string& nome, const std::string& diretorio, QProgressBar* ProgressBarGeral,
                                    const TCloudFilesRef& pCloudFiles, TDialogos& dialogos, QWidget* pai) {
  std::error_code ec;
  if (diretorio.empty() || !fs::is_directory(diretorio, ec)) return;
  const TCloudFile* achado = pCloudFiles ? pCloudFiles->Find(nome + ".fmd") : nullptr;
  if (!achado || achado->FileType != cftFile) return;
  const TCloudFile manifesto = *achado;
  TCloudPopulator* store = Populator();
  TCloudConnection* conn = ConnObj();
  if (!store || !conn) return;

  std::string D = diretorio;
  for (auto& c : D)
    if (c == '\\') c = '/';
  if (D.back() != '/') D += '/';
  const fs::path M = D + manifesto.Name;
  auto& manager = TCloudTransferManager::Instance();
  // Waits with the window alive: on the transfer manager, never a blind sleep.
  auto espera = [&](int abaixoDe) {
    while (store->MonitorBackup(abaixoDe)) {
      manager.WaitForSizeBelow(abaixoDe, std::chrono::milliseconds(10));
      QCoreApplication::processEvents();
    }
  };

  // The manifest, fetched at once by a client of its own.
  {
    TAzureBlobClient client(dynamic_cast<const TAzureConnectionInfo&>(conn->Connection()));
    TCloudResponseInfo info;
    std::string container = manifesto.Container.empty() ? "$root" : manifesto.Container;
    if (!client.GetBlob(container, manifesto.Path + manifesto.Name, M, info)) {
      dialogos.Erro(pai, QString::fromStdString("Não foi possível baixar a lista de partes do backup " + nome + ": " +
                                                info.StatusMessage));
      return;
    }
  }
  std::vector<std::string> linhas;
  for (const auto& l : SplitLines(ReadWholeFile(M)))
    if (!Trim(l).empty()) linhas.push_back(l);
  for (const auto& l : linhas) {
    if (!NomeSimples(l)) {
      Remove(M);
      dialogos.Erro(pai, QString::fromStdString("A lista de partes do backup " + nome +
                                                " nomeia um arquivo fora da pasta: " + UnsafeCloudNameText(l)));
      return;
    }
  }
  // Every piece the manifest names must be there before anything is fetched.
  TCloudFilesRef atual = std::make_shared<TCloudFileDictionary>();
  store->SetPath(manifesto.Container, manifesto.Path, atual);
  for (const auto& l : linhas) {
    if (!atual->ContainsKey(l)) {
      Remove(M);
      dialogos.Erro(pai, QString::fromUtf8("Backup Incompleto no Servidor! Verifique!"));
      return;
    }
  }
  std::vector<TCloudFile> partes;
  for (const auto& l : linhas) partes.push_back(*atual->Find(l));
  // Pieces of an earlier download of the same name must not pass for this one's.
  for (const auto& p : partes) Remove(D + p.Name);
  if (ProgressBarGeral) {
    ProgressBarGeral->setMaximum(static_cast<int>(partes.size()));
    ProgressBarGeral->setValue(0);
  }
  for (const auto& p : partes) {
    store->DownloadFile(p, D);
    if (ProgressBarGeral) ProgressBarGeral->setValue(ProgressBarGeral->value() + 1);
    espera(3);
  }
  espera(1);
  for (const auto& p : partes) {
    if (!fs::exists(D + p.Name, ec)) {
      store->DownloadFile(p, D);
      espera(1);
    }
  }

  auto limpa = [&] {
    for (const auto& l : linhas) Remove(D + l);
    Remove(M);
  };
  std::vector<std::string> faltando;
  for (const auto& p : partes)
    if (!fs::exists(D + p.Name, ec)) faltando.push_back(p.Name);
  const fs::path arquivo = D + nome + ".zip";
  if (faltando.empty()) {
    // Joined beside the target and renamed: a failed join never leaves a short archive.
    const fs::path temporario = D + nome + ".zip.part";
    int juntadas = 0;
    {
      std::ofstream out(temporario, std::ios::binary | std::ios::trunc);
      for (int i = 1;; ++i) {
        fs::path parte = D + nome + "." + NumeroDaParte(i);
        if (!fs::exists(parte, ec)) break;
        std::ifstream in(parte, std::ios::binary);
        out << in.rdbuf();
        ++juntadas;
      }
      out.close();
      if (!out) {
        Remove(temporario);
        limpa();
        dialogos.Erro(pai, QString::fromStdString("Não foi possível gravar " + arquivo.string()));
        return;
      }
    }
    if (juntadas == static_cast<int>(partes.size())) {
      fs::rename(temporario, arquivo, ec);
      if (ec) {
        Remove(temporario);
        limpa();
        dialogos.Erro(pai, QString::fromStdString("Não foi possível gravar " + arquivo.string() + ": " + ec.message()));
        return;
      }
    } else {
      Remove(temporario);
      faltando.push_back(nome + "." + NumeroDaParte(juntadas + 1));
    }
  }
  limpa();
  if (!faltando.empty())
    dialogos.Erro(pai, QString::fromStdString("Download Incompleto! A parte " + faltando.front() +
                                              " não foi baixada; nenhum arquivo foi gerado. Tente novamente."));
}

}  // namespace zarvo
