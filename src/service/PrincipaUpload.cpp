// The cloud upload of the backup archives: pieces of 4 MiB plus a manifest, at most three
// transfers pending, a verification listing that sends missing pieces again.
#include <fstream>

#include "cloud/CloudTransfer.h"
#include "common/Text.h"
#include "identificacao/Identificacao.h"
#include "platform/TextFiles.h"
#include "service/PrincipaEnvio.h"

namespace zarvo {

namespace {

constexpr const char* kConexaoNome = "zarvobackupcloud";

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

void TEnvioAzure::EnviaBackupAzure(const std::string& archive, const TBancoRow& row, const std::string& nomeArq) {
  if (ConexaoAzure()) UploadSelectedLocalFiles(archive, row, nomeArq);
}

bool TEnvioAzure::ConexaoAzure() {
  // The previous store waits for its own jobs as it goes, so freeing it here is safe.
  FPopulator.reset();
  FLocalFiles.clear();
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

void TEnvioAzure::RegistraArquivoLocal(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  std::string name = ExtractFileName(path);
  FLocalFiles[name] = TLocalFile::Create(name, path, lftFile);
}

std::vector<TLocalFile> TEnvioAzure::DividePartes(const std::string& archive, uint64_t pieceSize) {
  std::ifstream in(archive, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + archive + "\"");
  uint64_t size = std::filesystem::file_size(archive);
  uint64_t count = size / pieceSize + 1;
  std::vector<TLocalFile> result;
  std::vector<std::string> manifest;
  std::vector<char> buf(1 << 20);
  for (uint64_t i = 1; i <= count; ++i) {
    std::string piece = ChangeFileExt(archive, "." + ZeroEsquerda(static_cast<int>(i), 4));
    std::ofstream out(piece, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Cannot create file \"" + piece + "\"");
    uint64_t left = std::min(pieceSize, size - (i - 1) * pieceSize);
    while (left > 0) {
      auto n = static_cast<std::streamsize>(std::min<uint64_t>(left, buf.size()));
      in.read(buf.data(), n);
      if (in.gcount() != n) throw std::runtime_error("Cannot read file \"" + archive + "\"");
      out.write(buf.data(), n);
      left -= static_cast<uint64_t>(n);
    }
    out.close();
    if (!out) throw std::runtime_error("Cannot write file \"" + piece + "\"");
    RegistraArquivoLocal(piece);
    std::string name = ExtractFileName(piece);
    if (auto it = FLocalFiles.find(name); it != FLocalFiles.end()) {
      result.push_back(it->second);
      manifest.push_back(name);
    }
  }
  std::string fmd = ChangeFileExt(archive, ".fmd");
  WriteFileAtomic(fmd, JoinCrLf(manifest));
  RegistraArquivoLocal(fmd);
  if (auto it = FLocalFiles.find(ExtractFileName(fmd)); it != FLocalFiles.end()) result.push_back(it->second);
  return result;
}

std::vector<TCloudFile> TEnvioAzure::ArquivosDoManifesto(const std::vector<std::string>& lines) {
  if (lines.empty()) throw std::runtime_error("O manifesto anterior está vazio");
  std::vector<TCloudFile> files;
  for (const auto& line : lines)
    if (const TCloudFile* f = FCloudFiles->Find(line)) files.push_back(*f);
  if (const TCloudFile* f = FCloudFiles->Find(ChangeFileExt(lines.front(), ".fmd"))) files.push_back(*f);
  return files;
}

void TEnvioAzure::ApagaEnvioAnterior(const std::string& manifest) {
  const TCloudFile* entry = FCloudFiles->Find(manifest);
  if (!entry) return;
  std::string folder = FProgramDir.string();
  if (folder.empty() || folder.back() != '/') folder += "/";
  TCloudFile copy = *entry;
  FPopulator->DownloadFile(copy, folder);
  FPopulator->EsperaTransferencias(1, FEsperaOutras);
  std::string local = JoinPath(folder, manifest);
  std::vector<std::string> lines = SplitLines(ReadWholeFile(local));
  for (const auto& f : ArquivosDoManifesto(lines)) FPopulator->DeleteFile(f);
  FPopulator->EsperaTransferencias(1, FEsperaOutras);
  std::error_code ec;
  std::filesystem::remove(local, ec);
}

void TEnvioAzure::UploadSelectedLocalFiles(const std::string& archive, const TBancoRow& row,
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
  ApagaEnvioAnterior(ChangeFileExt(ExtractFileName(archive), ".fmd"));
  std::vector<TLocalFile> parts = DividePartes(archive, kTamanhoParte);
  const int n = static_cast<int>(parts.size());
  if (n == 0) return;
  auto enviaParte = [&](const TLocalFile& part) {
    FPopulator->UploadFile(part, "");
    FPopulator->EsperaTransferencias(3, FEsperaUpload);
  };
  for (const auto& part : parts) enviaParte(part);

  int count = 0, passes = 0;
  std::vector<std::string> missing;
  while (count < n) {
    if (passes++ == kMaxPassesVerificacao) {
      std::string names;
      for (const auto& m : missing) names += (names.empty() ? "" : ", ") + m;
      FRunLog.Adiciona(" - Erro Upload - " + archive + " - partes ausentes na nuvem: " + names);
      break;
    }
    FPopulator->EsperaTransferencias(1, FEsperaUpload);
    count = 0;
    missing.clear();
    TCloudFilesRef listing = std::make_shared<TCloudFileDictionary>();
    try {
      FPopulator->SetPath(C, P, listing);
    } catch (const std::exception&) {
      listing->Clear();
    }
    for (const auto& part : parts) {
      if (listing->ContainsKey(part.Name)) {
        ++count;
      } else {
        --count;
        missing.push_back(part.Name);
        enviaParte(part);
      }
    }
  }
  // Let the last re-uploads end before their files go.
  FPopulator->EsperaTransferencias(1, FEsperaUpload);
  std::error_code ec;
  for (const auto& part : parts) std::filesystem::remove(part.Path, ec);
}

}  // namespace zarvo
