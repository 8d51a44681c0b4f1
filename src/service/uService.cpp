#include "service/uService.h"

#include "common/Text.h"
#include "platform/ProgramDir.h"
#include "platform/ServiceDescription.h"

namespace zarvo {

std::string TZarvoBackup::VersionText() { return FormatMaskText(kVersionMask, kVersion); }

std::string TZarvoBackup::DescriptionText() { return "O ZarvoBackupService está na versão " + VersionText(); }

TServiceDefinition TZarvoBackup::Definition() {
  // Root keeps only what its work on the files of the database server's account needs: reading
  // and removing them in that account's folder (DAC), acting on them as their owner would
  // (modes, times, sticky folders) and handing the test restore's scratch folder to it (CHOWN).
  return {kName, kDisplayName, ProgramFile(), ProgramDir(),
          {"CAP_CHOWN", "CAP_DAC_OVERRIDE", "CAP_DAC_READ_SEARCH", "CAP_FOWNER"}};
}

void TZarvoBackup::ServiceStart(bool& Started) {
  WriteServiceDescription(FUnitDir, kName, DescriptionText());
  Started = true;
}

}  // namespace zarvo
