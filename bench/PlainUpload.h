// What the backup and upload benchmarks share on the cloud side: their Azurite containers and
// the baseline upload done with plain Put Blob calls. Main thread (the upload makes its own).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "cloud/AzureBlobClient.h"

namespace zarvo::bench {

constexpr int kEnviosParalelos = 3;

// The containers the run writes, deleted before it starts and again when it ends.
class TContainers {
 public:
  TContainers(TAzureBlobClient& c, std::vector<std::string> names);
  ~TContainers();
  TContainers(const TContainers&) = delete;
  TContainers& operator=(const TContainers&) = delete;

 private:
  void Apaga();
  TAzureBlobClient& FClient;
  std::vector<std::string> FNames;
};

// How the plain upload goes about it.
struct TModoPlano {
  // The pieces go to a staging name first and are then copied into place and the staged copy
  // deleted, one by one: what any upload that never leaves a half-replaced set must add.
  bool Publica = false;
  // Each piece carries its Content-MD5, as the service checks what arrives.
  bool Md5 = false;
};

// The benchmark's Azurite account: a client, the engine's container and one for the plain
// baselines (made here), both deleted before the run and again when it ends.
class TNuvemDoBench {
 public:
  TNuvemDoBench(const std::string& accountName, const std::string& accountKey, const std::string& endpoint,
                const std::string& contrato);
  TAzureBlobClient& Blobs() { return FBlobs; }
  const std::string& Plano() const { return FPlano; }

 private:
  static TAzureConnectionInfo Conexao(const std::string& name, const std::string& key, const std::string& endpoint);
  TAzureBlobClient FBlobs;
  std::string FPlano;
  TContainers FContainers;
};

// The archive cut as the engine cuts it, each piece put by one of three threads.
TSeconds EnviaPlano(TAzureBlobClient& blobs, const std::string& container, const std::filesystem::path& archive,
                    const std::string& prefixo, TModoPlano modo);

}  // namespace zarvo::bench
