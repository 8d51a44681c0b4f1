// The engine in a temporary program folder uploading to Azurite through a fault proxy, with
// short waits; what the upload tests and the upload fault tests share.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "cloud/AzureBlobClient.h"
#include "cloud/CloudOptions.h"
#include "common/Text.h"
#include "integration/CloudTestSupport.h"
#include "service/Principa.h"
#include "support/AzuriteBlobs.h"
#include "support/FaultProxy.h"
#include "support/FirebirdPeer.h"

namespace zarvo {

using test::Pattern;

// Each test gets its own program folder, fault proxy, engine and container. SetUp builds them in
// order: settings file, then settings, then engine. TearDown waits for the engine's transfer jobs
// before dropping it and deleting the container.
class BackupUploadFixture : public ::testing::Test {
 protected:
  test::TTempDir FProg{"zarvo-upload"};
  // Forwards to the local Azurite blob port, so the proxy can refuse chosen requests.
  test::TFaultProxy FProxy{"127.0.0.1", 10000};
  std::unique_ptr<TSettings> FSettings;
  std::unique_ptr<TFrmPrincipal> FEngine;
  // A container name unique per process, e.g. pid 1234567 gives "9234567", so parallel runs do not
  // share blobs.
  std::string FContrato = "9" + std::to_string(::getpid() % 1000000);  // a container of our own
  TBancoRow FRow;
  std::vector<TFrmPrincipal::TRelatorioBackup> FRelatorios;  // what the engine reported

  void SetUp() override {
    TCloudOptions options = TCloudOptions::BackupService();
    options.Retry.Base = std::chrono::milliseconds(10);  // the retries, without their waits
    TSettings shipped = test::ShippedSettings();
    // BlobEndpoint names the proxy's port plus the account path, so every engine request passes
    // through FProxy; the file must exist before TSettings reads it.
    test::WriteBytes(FProg / "ZarvoSettings.ini",
                     "[Cloud]\r\nAccountName=" + shipped.CloudAccountName() +
                         "\r\nAccountKey=" + shipped.CloudAccountKey() + "\r\nBlobEndpoint=http://127.0.0.1:" +
                         std::to_string(FProxy.Port()) + "/" + shipped.CloudAccountName() + "\r\n");
    FSettings = std::make_unique<TSettings>(FProg / "ZarvoSettings.ini");
    TFrmPrincipal::TSeams seams;
    seams.Envio.EsperaUpload = std::chrono::milliseconds(200);
    seams.Envio.EsperaOutras = std::chrono::milliseconds(100);
    seams.Envio.EsperaRepublicacao = std::chrono::milliseconds(0);
    seams.Envio.Nuvem = options;
    // Reports are collected here for the tests to inspect instead of being sent anywhere.
    seams.EnviaRelatorio = [this](const TFrmPrincipal::TRelatorioBackup& r) { FRelatorios.push_back(r); };
    FEngine = std::make_unique<TFrmPrincipal>(*FSettings, FProg.Path(), seams);
    FRow.Setbco_cto(FContrato);
    std::filesystem::create_directories(FProg / "destino");
  }
  void TearDown() override {
    // Destroying the engine or deleting the container while jobs still run would race them; a
    // failed wait returns before cleanup.
    ASSERT_TRUE(FEngine->AguardaTransferencias(std::chrono::seconds(120))) << "transfer jobs still running";
    FEngine.reset();
    auto c = Client();
    TCloudResponseInfo info;
    c->DeleteContainer(FContrato, info);
  }

  std::unique_ptr<TAzureBlobClient> Client() { return test::AzuriteClient(); }
  std::vector<std::string> Blobs() {
    TCloudResponseInfo info;
    // A failed listing yields an empty list, the same as an empty container.
    auto items = Client()->ListBlobs(FContrato, {}, info);
    std::vector<std::string> names;
    if (items)
      for (const auto& i : *items) names.push_back(i.Name);
    return names;
  }
  std::string Blob(const std::string& name) {
    test::TTempDir d;
    TCloudResponseInfo info;
    EXPECT_TRUE(Client()->GetBlob(FContrato, name, d / "b", info)) << name;
    return test::ReadBytes(d / "b");
  }
  // One archive of the given size as the backup run leaves it, uploaded.
  std::string Upload(const std::string& base, size_t size, unsigned seed) {
    std::string bytes = Pattern(size, seed);
    // The archive name is lowercased, e.g. "1-01-Seg-LOJA" gives "1-01-seg-loja.zip", while the
    // engine receives the base name as given.
    auto archive = FProg / "destino" / (LowerCase(base) + ".zip");
    test::WriteBytes(archive, bytes);
    FEngine->SetmNomeArq(base);
    FEngine->EnviaBackupAzure(archive.string(), FRow);
    return bytes;
  }
  std::vector<std::string> Log() {
    QCoreApplication::processEvents();  // job lines are queued to this thread
    std::vector<std::string> r;
    // Drops each line's first 22 characters so tests match on the message text alone.
    for (const auto& l : FEngine->RunLog().Linhas()) r.push_back(l.substr(22));
    return r;
  }
};

}  // namespace zarvo
