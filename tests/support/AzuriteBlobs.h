// What the cloud tests share: deterministic bytes for archives, a blob client that reaches the
// Azure emulator directly with the shipped account, past any fault proxy, and reading back
// what a container holds (names, bytes, whole backup sets).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/AzureBlobClient.h"
#include "platform/AsciiText.h"
#include "support/FirebirdPeer.h"

namespace zarvo::test {

inline std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

inline std::unique_ptr<TAzureBlobClient> AzuriteClient() {
  TSettings shipped = ShippedSettings();
  TAzureConnectionInfo conn;
  conn.AccountName = shipped.CloudAccountName();
  conn.AccountKey = shipped.CloudAccountKey();
  conn.Endpoint = "http://127.0.0.1:10000/" + shipped.CloudAccountName();
  return std::make_unique<TAzureBlobClient>(conn);
}

// Names of every blob of the container (none when it cannot be listed).
inline std::vector<std::string> BlobNames(TAzureBlobClient& client, const std::string& container) {
  TCloudResponseInfo info;
  std::vector<std::string> names;
  if (auto items = client.ListBlobs(container, {}, info))
    for (const auto& i : *items) names.push_back(i.Name);
  return names;
}

// The bytes of one blob; empty (and a test failure) when it cannot be read.
inline std::string BlobBytes(TAzureBlobClient& client, const std::string& container, const std::string& name) {
  TTempDir d;
  TCloudResponseInfo info;
  EXPECT_TRUE(client.GetBlob(container, name, d / "b", info)) << name;
  return ReadBytes(d / "b");
}

// The bytes of the complete backup set base under dir: its manifest and every piece it names,
// joined; nullopt when the manifest or a piece is missing.
inline std::optional<std::string> JoinedSet(TAzureBlobClient& client, const std::string& container,
                                            const std::string& dir, const std::string& base) {
  auto names = BlobNames(client, container);
  auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  if (!has(dir + base + ".fmd")) return std::nullopt;
  std::string bytes;
  for (const auto& l : SplitLines(BlobBytes(client, container, dir + base + ".fmd"))) {
    if (!has(dir + l)) return std::nullopt;
    bytes += BlobBytes(client, container, dir + l);
  }
  return bytes;
}

}  // namespace zarvo::test
