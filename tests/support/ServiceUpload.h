// An archive uploaded to the cloud by the backup service's own code, as a backup run leaves it
// (pieces, manifest, staged publication): for the tests of what reads backups back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "cloud/CloudOptions.h"
#include "cloud/CloudTransfer.h"
#include "common/Text.h"
#include "service/Principa.h"
#include "support/Files.h"

namespace zarvo::test {

// programDir: a folder for the service's files; settingsText: its ZarvoSettings.ini. The
// service's cloud options are in force during the upload (retries cut short), then after.
inline void EnviaComoServico(const std::filesystem::path& programDir, const std::string& settingsText,
                             const std::string& contrato, const std::string& base, const std::string& bytes,
                             const TCloudOptions& after = {}) {
  TCloudOptions o = TCloudOptions::BackupService();
  o.Retry.Base = std::chrono::milliseconds(10);
  SetCloudOptions(o);
  WriteBytes(programDir / "ZarvoSettings.ini", settingsText);
  {
    TSettings s(programDir / "ZarvoSettings.ini");
    TFrmPrincipal engine(s, programDir);
    engine.Timer().stop();
    engine.TimerCaixa().stop();
    TBancoRow row;
    row.Setbco_cto(contrato);
    std::filesystem::create_directories(programDir / "d");
    auto archive = programDir / "d" / (LowerCase(base) + ".zip");
    WriteBytes(archive, bytes);
    engine.SetmNomeArq(base);
    engine.EnviaBackupAzure(archive.string(), row);
    EXPECT_TRUE(TCloudTransferManager::Instance().WaitForSizeBelow(1, std::chrono::seconds(60)));
  }
  SetCloudOptions(after);
}

}  // namespace zarvo::test
