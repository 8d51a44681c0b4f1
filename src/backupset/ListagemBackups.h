// The backups of a container as the browser and ZarvoRestore show them: where they are looked
// for (the container's top level, then each folder one level down, where the service keeps a
// backup whose name lacks the system's name) and the row each manifest makes.
#pragma once

#include <functional>
#include <string>

#include "backupset/SessaoNuvem.h"
#include "common/Clock.h"

namespace zarvo {

// One backup row, from its manifest's entry. The positions are fixed: they follow the backup
// naming (slot, "-", two-digit branch, "-", day, "-", name).
struct TLinhaBackup {
  std::string Copia, Filial, Dia, Sistema, Container, Path, Name;
  TTimePoint DateTime{};
  std::string FileType;
};
TLinhaBackup LinhaDoManifesto(const TCloudFile& manifesto);

// Lists the container at path, then each folder found there, and gives each listing (a copy
// of its own) to cada with its folder ("" for the top, else "<path><name>/") as it comes; an
// error of a later listing leaves the earlier ones given.
void PercorreListagens(TSessaoNuvem& sessao, const std::string& container, const std::string& path,
                       const std::function<void(const std::string& pasta, const TCloudFilesRef& listagem)>& cada);

}  // namespace zarvo
