// What the cloud tests share: deterministic bytes for archives, and a blob client that reaches
// the Azure emulator directly with the shipped account, past any fault proxy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cloud/AzureBlobClient.h"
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

}  // namespace zarvo::test
