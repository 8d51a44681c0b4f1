// Deployment settings from "ZarvoSettings.ini" in the program folder: what the programs would
// otherwise carry built in (passwords, keys, endpoints). Read once at start, never written.
// A missing secret is an error naming the key (never a value), written to the event log once.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace zarvo {

class ESettingMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TSettings {
 public:
  static constexpr const char* kFileName = "ZarvoSettings.ini";

  // Reads the file now; a missing file leaves every key at its default (secrets missing).
  explicit TSettings(const std::filesystem::path& file);
  static TSettings FromProgramDir();
  TSettings(const TSettings& other) : FText(other.FText) {}

  // Non-secret keys fall back to their defaults.
  std::string WebServiceHost() const;
  std::string CloudAccountName() const;
  std::string BlobEndpoint() const;
  std::string S3Endpoint() const;
  std::string S3Region() const;
  std::string CAFile() const;
  std::string UnitDir() const;
  std::string TaskCommand() const;
  // The folder where the database server writes its backup files (its own, not the program
  // folder) and the account the server runs as, which must own each such file.
  std::string FirebirdServerBackupFolder() const;
  std::string FirebirdServerAccount() const;
  // Backup/VerifyRestore = 1: each server backup is restored into a scratch database and
  // checked before it is packed.
  bool BackupVerifyRestore() const;

  // Secrets: throw ESettingMissing when absent.
  std::string CloudAccountKey() const;
  std::string FirebirdOwnPassword() const;
  std::string FirebirdDefaultPassword() const;
  std::string MaloteToken() const;

  std::string Value(const std::string& section, const std::string& key, const std::string& def) const;

 private:
  std::string Secret(const std::string& section, const std::string& key) const;

  std::string FText;
  mutable std::mutex FLoggedLock;
  mutable std::set<std::string> FLogged;
};

}  // namespace zarvo
