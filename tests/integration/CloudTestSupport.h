// Shared pieces of the cloud store tests: settings pointing at the loopback emulators,
// unique names per process, a logger that records its lines and a wait for the jobs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cloud/CloudConnection.h"
#include "cloud/CloudLogger.h"
#include "cloud/CloudOptions.h"
#include "cloud/CloudTransfer.h"
#include "platform/Settings.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo::test {

constexpr const char* kAzuriteEndpoint = "http://127.0.0.1:10000/";
constexpr const char* kS3rverEndpoint = "http://127.0.0.1:4568";

// A container or bucket name no other test process uses: lower case, digits and "-".
inline std::string UniqueName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// Options whose retries do not wait long: a test's refused requests cost milliseconds.
inline TCloudOptions QuickRetries(TCloudOptions options = {}) {
  options.Retry.Base = std::chrono::milliseconds(10);
  return options;
}

// Settings of a test: the shipped account, the emulators' endpoints.
class TCloudTestSettings {
 public:
  TCloudTestSettings() {
    TSettings shipped(SourceDir() / "packaging" / "ZarvoSettings.ini");
    WriteBytes(FDir / TSettings::kFileName, "[Cloud]\r\nAccountName=" + shipped.CloudAccountName() +
                                                "\r\nAccountKey=" + shipped.CloudAccountKey() +
                                                "\r\nBlobEndpoint=" + kAzuriteEndpoint + shipped.CloudAccountName() +
                                                "\r\nS3Endpoint=" + kS3rverEndpoint + "\r\n");
    FSettings = std::make_unique<TSettings>(FDir / TSettings::kFileName);
  }
  const TSettings& Settings() const { return *FSettings; }

  std::unique_ptr<TCloudConnection> Azure(const TCloudOptions& options = {}) const {
    return std::make_unique<TCloudConnection>("zarvobackupcloud", FSettings->CloudAccountName(),
                                              FSettings->CloudAccountKey(), CloudTypeFromString("azure"),
                                              TCloudEndpoints::FromSettings(*FSettings), options);
  }

  // The S3 emulator's built-in dummy account, as its own package defines it.
  std::unique_ptr<TCloudConnection> Amazon(const TCloudOptions& options = {}) const {
    std::ifstream in(SourceDir() / "tests" / "peers" / "node_modules" / "s3rver" / "lib" / "models" / "account.js");
    std::stringstream ss;
    ss << in.rdbuf();
    std::smatch m;
    std::string text = ss.str();
    if (!std::regex_search(text, m, std::regex(R"(createKeyPair\('([^']+)',\s*'([^']+)'\))")))
      throw std::runtime_error("The S3 emulator's account is not where it used to be");
    return std::make_unique<TCloudConnection>("s3rver", m[1].str(), m[2].str(), CloudTypeFromString("Amazon"),
                                              TCloudEndpoints::FromSettings(*FSettings), options);
  }

 private:
  TTempDir FDir{"zarvo-cloud-settings"};
  std::unique_ptr<TSettings> FSettings;
};

// A logger whose hook keeps every line (any thread).
class TLogRecorder {
 public:
  struct TLine {
    std::string Msg;
    TCloudLoggerType Type;
  };
  TLogRecorder()
      : FLogger([this](const std::string& m, TCloudLoggerType t) {
          std::lock_guard lock(FLock);
          FLines.push_back({m, t});
        }) {}
  TCloudLogger* Logger() { return &FLogger; }
  std::vector<TLine> Lines() {
    std::lock_guard lock(FLock);
    return FLines;
  }
  std::vector<std::string> Of(TCloudLoggerType type) {
    std::vector<std::string> r;
    for (const auto& l : Lines())
      if (l.Type == type) r.push_back(l.Msg);
    return r;
  }
  void Clear() {
    std::lock_guard lock(FLock);
    FLines.clear();
  }

 private:
  std::mutex FLock;
  std::vector<TLine> FLines;
  TCloudLogger FLogger;
};

// Waits until the connection has no transfer job left.
inline void WaitForTransfers(const TCloudConnection& connection) {
  ASSERT_TRUE(connection.Connection().Transfers->WaitForSizeBelow(1, std::chrono::seconds(120)))
      << "transfer jobs still running";
}

}  // namespace zarvo::test
