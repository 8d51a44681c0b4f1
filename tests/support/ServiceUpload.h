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
// service's cloud options, with the retries cut short.
inline void EnviaComoServico(const std::filesystem::path& programDir, const std::string& settingsText,
                             const std::string& contrato, const std::string& base, const std::string& bytes) {
  TFrmPrincipal::TSeams seams;
  seams.Envio.Nuvem.Retry.Base = std::chrono::milliseconds(10);
  WriteBytes(programDir / "ZarvoSettings.ini", settingsText);
  {
    TSettings s(programDir / "ZarvoSettings.ini");
    TFrmPrincipal engine(s, programDir, seams);
    engine.Timer().stop();
    engine.TimerCaixa().stop();
    TBancoRow row;
    row.Setbco_cto(contrato);
    std::filesystem::create_directories(programDir / "d");
    auto archive = programDir / "d" / (LowerCase(base) + ".zip");
    WriteBytes(archive, bytes);
    engine.SetmNomeArq(base);
    EXPECT_TRUE(engine.EnviaBackupAzure(archive.string(), row));
  }  // the engine's store waits for its jobs
}

}  // namespace zarvo::test
