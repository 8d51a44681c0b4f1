// A backup set fetched from the cloud and joined again into "<name>.zip": the manifest checked
// to name exactly the pieces .0001…N beside it, every piece present before anything is
// fetched, three in flight, a second pass for what a first one missed, the join written to a
// side file and renamed. Nothing of a download is left behind but the archive.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cloud/CloudFiles.h"
#include "cloud/CloudPopulator.h"

namespace zarvo {

// A download refused with a message for the operator; Faltando names the pieces missing.
class EDownloadBackup : public std::runtime_error {
 public:
  EDownloadBackup(const std::string& mensagem, std::vector<std::string> faltando = {})
      : std::runtime_error(mensagem), Faltando(std::move(faltando)) {}
  std::vector<std::string> Faltando;
};

// What a download tells whoever shows it.
struct TEventosDownload {
  std::function<void(const std::vector<TCloudFile>& partes, const std::string& pasta)> Partes{};
  std::function<void()> ParteIniciada{};
  std::function<void()> Pulso{};  // about every 10 ms while pieces are in flight
};

// Downloads the backup nome (its manifest is in listagem, the listing of the folder that holds
// it) into diretorio through store: the archive written, or nothing when there is nothing to
// fetch (no such folder, no manifest of that name). Throws EDownloadBackup, or the error of a
// connection that failed.
std::optional<std::filesystem::path> BaixaBackup(TCloudPopulator& store, const std::string& nome,
                                                 const std::string& diretorio, const TCloudFilesRef& listagem,
                                                 const TEventosDownload& eventos);

}  // namespace zarvo
