// A cloud backup brought straight back into its database: the manifest read and every piece
// listed first, then the pieces fetched three at a time (each checked against the store's MD5)
// and inflated in order as they come into the restore service's input, through the safe
// restore (nothing replaced unless the restore completes and the archive's entry proves whole).
// No archive or backup file is written, unless the joined archive is asked to be kept; pieces
// wait in a private folder, at most four at a time, each removed once read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cloud/CloudFiles.h"
#include "cloud/CloudPopulator.h"
#include "firebird/FbRestauracaoSegura.h"

namespace zarvo {

// The set a restore reads: where its manifest is and the pieces it names, each listed.
struct TConjuntoNuvem {
  std::string Nome;
  TCloudFile Manifesto;
  std::vector<std::string> Pecas;
  uint64_t Tamanho = 0;  // the archive's bytes, from the listing
};

struct TOpcoesRestauracaoNuvem {
  // Folder for the pieces in flight (a private folder is made in it and removed).
  std::filesystem::path Temporaria = std::filesystem::temp_directory_path();
  // When set, the joined archive <name>.zip is kept there (written only when whole).
  std::optional<std::filesystem::path> Guarda;
};

// Reads the manifest of nome (manifesto: its listing entry) and checks that it names exactly
// nome.0001…N and that each is listed beside it. Throws EDownloadBackup ("Backup Incompleto no
// Servidor! Verifique!" with the missing pieces named). temporaria: where the manifest waits.
TConjuntoNuvem LeConjuntoNuvem(TCloudPopulator& store, const std::string& nome, const TCloudFile& manifesto,
                               const std::filesystem::path& temporaria);

// Restores conjunto over restauracao's database. The old database's new name when there was
// one. Throws what the restore throws; when the pieces or the archive failed, their error
// (EDownloadBackup naming the piece, or the archive's), and EStopRequested on a stop.
std::optional<std::filesystem::path> RestauraDaNuvem(TCloudPopulator& store, const TConjuntoNuvem& conjunto,
                                                     TRestauracaoSegura& restauracao,
                                                     const TOpcoesRestauracaoNuvem& opcoes,
                                                     const TServiceLineFunc& linha);

}  // namespace zarvo
