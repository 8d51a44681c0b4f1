#include "service/uService.h"

#include "common/Text.h"
#include "platform/ProgramDir.h"
#include "platform/ServiceDescription.h"

namespace zarvo {

std::string TZarvoBackup::VersionText() { return FormatMaskText(kVersionMask, kVersion); }

std::string TZarvoBackup::DescriptionText() { return "O ZarvoBackupService está na versão " + VersionText(); }

TServiceDefinition TZarvoBackup::Definition() { return {kName, kDisplayName, ProgramFile(), ProgramDir()}; }

void TZarvoBackup::ServiceStart(bool& Started) {
  WriteServiceDescription(FUnitDir, kName, DescriptionText());
  Started = true;
}

}  // namespace zarvo
