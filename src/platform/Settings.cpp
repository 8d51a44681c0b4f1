/*
 * Reads the settings file once in the constructor and keeps its text; each lookup parses that text
 * again through TProfileIni::ReadFrom. Plain keys fall back to a default, while secrets throw
 * ESettingMissing and log the missing name once per object. A file that is refused or unreadable
 * is logged and leaves the text empty, the same as a missing file.
 */
#include "platform/Settings.h"

#include "platform/EventLog.h"
#include "platform/ProfileIni.h"
#include "platform/ProgramDir.h"
#include "platform/TextFiles.h"

namespace zarvo {

TSettings::TSettings(const std::filesystem::path& file) {
  try {
    // The limit is 1 MiB (1 << 20 bytes). An absent file gives nullopt and so empty text, with
    // nothing logged; a refusal or read error throws and is caught below.
    FText = ReadTrustedFile(file, 1 << 20).value_or("");
  } catch (const std::exception& e) {
    // Every key at its default and every secret missing: each use says so.
    EventLogError(e.what());
  }
}

TSettings TSettings::FromProgramDir() { return TSettings(ProgramDir() / kFileName); }

std::string TSettings::Value(const std::string& section, const std::string& key, const std::string& def) const {
  std::string v = TProfileIni::ReadFrom(FText, section, key, "");
  // An empty value counts as absent: "Host=" in the file returns def, just as a missing key does.
  return v.empty() ? def : v;
}

std::string TSettings::Secret(const std::string& section, const std::string& key) const {
  std::string v = Value(section, key, "");
  if (!v.empty()) return v;
  std::string name = section + "/" + key;
  std::string msg = "Setting " + name + " is missing from " + kFileName;
  {
    std::lock_guard lock(FLoggedLock);
    // insert's second is true only the first time a name is seen on this object, so a missing
    // secret is logged once but throws on every call; the lock serialises concurrent callers on
    // the set.
    if (FLogged.insert(name).second) EventLogError(msg);
  }
  throw ESettingMissing(msg);
}

std::string TSettings::WebServiceHost() const { return Value("WebService", "Host", ""); }
std::string TSettings::CloudAccountName() const { return Value("Cloud", "AccountName", "zarvobackupcloud"); }
std::string TSettings::BlobEndpoint() const {
  return Value("Cloud", "BlobEndpoint", "https://" + CloudAccountName() + ".blob.core.windows.net");
}
std::string TSettings::S3Endpoint() const { return Value("Cloud", "S3Endpoint", ""); }
std::string TSettings::S3Region() const { return Value("Cloud", "S3Region", "us-east-1"); }
std::string TSettings::CAFile() const { return Value("Cloud", "CAFile", ""); }
// Only the exact text "1" turns it on; "yes" or "true" read as off.
bool TSettings::BackupVerifyRestore() const { return Value("Backup", "VerifyRestore", "0") == "1"; }
std::string TSettings::FirebirdServerBackupFolder() const {
  return Value("Firebird", "ServerBackupFolder", "/var/lib/zarvo-backup/firebird");
}
std::string TSettings::FirebirdServerAccount() const { return Value("Firebird", "ServerAccount", "firebird"); }
std::string TSettings::UnitDir() const { return Value("Platform", "UnitDir", "/etc/systemd/system"); }
std::string TSettings::TaskCommand() const {
  // For example, "ZarvoTasks" becomes <program folder>/ZarvoTasks, while "/usr/bin/tasks" is kept
  // as written.
  std::string v = Value("Platform", "TaskCommand", "ZarvoTasks");
  // A bare name means the helper in the program folder.
  return v.find('/') == std::string::npos ? (ProgramDir() / v).string() : v;
}

std::string TSettings::CloudAccountKey() const { return Secret("Cloud", "AccountKey"); }
std::string TSettings::FirebirdOwnPassword() const { return Secret("Firebird", "OwnPassword"); }
std::string TSettings::FirebirdDefaultPassword() const { return Secret("Firebird", "DefaultPassword"); }
std::string TSettings::MaloteToken() const { return Secret("Malote", "Token"); }

}  // namespace zarvo
