// Databases on the test Firebird server: a data folder the server can write, the default
// administrator password from the shipped settings, and throw-away databases.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "firebird/FbConnection.h"
#include "firebird/FbQuery.h"
#include "platform/ProfileIni.h"
#include "platform/Settings.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo::test {

inline std::filesystem::path PeersDir() {
  const char* env = std::getenv("ZARVO_PEERS_DIR");
  return env && *env ? std::filesystem::path(env) : SourceDir() / "build" / "peers";
}

// Folder the server's own user can write (made by the peer start script). The link is resolved
// so that locations stay short: the configuration file cuts them at 80 characters.
inline std::filesystem::path FirebirdDataDir() { return std::filesystem::canonical(PeersDir() / "firebird-data"); }

inline TSettings ShippedSettings() { return TSettings(SourceDir() / "packaging" / "ZarvoSettings.ini"); }

// The shipped settings with the database server writing its backup files into folder (one it
// can write) instead of the installed server folder.
inline TSettings ShippedSettingsWithServerFolder(const std::filesystem::path& folder) {
  TTempDir dir("zarvo-settings");
  WriteBytes(dir / "ZarvoSettings.ini", TProfileIni::WriteInto(ReadBytes(SourceDir() / "packaging" / "ZarvoSettings.ini"),
                                                               "Firebird", "ServerBackupFolder", folder.string()));
  return TSettings(dir / "ZarvoSettings.ini");
}
inline std::string FbPassword() { return ShippedSettings().FirebirdDefaultPassword(); }
inline std::string FbServer() { return "127.0.0.1/3050"; }

// Sets a connection to a database as SYSDBA (the default password unless told otherwise); it
// connects when first used.
inline void ComoSysdba(TFbConnection& c, const std::string& location, const std::string& password = "") {
  c.SetParam("DATABASE", location);
  c.SetParam("User_Name", "SYSDBA");
  c.SetParam("Password", password.empty() ? FbPassword() : password);
}

// The row count of every table of the database's own (as SYSDBA), by table name.
inline std::map<std::string, int> ContagensDasTabelas(const std::string& location) {
  TFbConnection c;
  ComoSysdba(c, location);
  c.Open();
  std::map<std::string, int> r;
  for (const auto& t : UserTables(c)) {
    TFbQuery q(c);
    q.SetSQL(CountRowsSql(t));
    q.Open();
    r[t] = q.FieldByName("N").AsInteger();
  }
  return r;
}

// A unique path in the server's data folder; the file is removed with the object.
class TFbScratchFile {
 public:
  explicit TFbScratchFile(const std::string& name) {
    static std::atomic<int> counter{0};
    FPath = FirebirdDataDir() / (std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + name);
    std::filesystem::remove(FPath);
  }
  ~TFbScratchFile() {
    std::error_code ec;
    std::filesystem::remove(FPath, ec);
  }
  TFbScratchFile(const TFbScratchFile&) = delete;
  TFbScratchFile& operator=(const TFbScratchFile&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::string Location() const { return FbServer() + ":" + FPath.string(); }

 private:
  std::filesystem::path FPath;
};

// A fresh empty database.
class TFbTestDatabase : public TFbScratchFile {
 public:
  explicit TFbTestDatabase(const std::string& name = "TEST.FDB") : TFbScratchFile(name) {
    CreateDatabase(Location(), "SYSDBA", FbPassword());
  }
  void Connect(TFbConnection& c) const {
    ComoSysdba(c, Location());
    c.Open();
  }
};

}  // namespace zarvo::test

namespace zarvo::test {

// An ERP fixture database ("dirorav", "vevivuvi", "ledger") built from tests/fixtures/.
class TFbFixtureDatabase : public TFbScratchFile {
 public:
  TFbFixtureDatabase(const std::string& kind, const std::string& fileName) : TFbScratchFile(fileName) {
    std::string cmd = "bash '" + (SourceDir() / "tests" / "fixtures" / "build-fixture.sh").string() + "' " + kind +
                      " '" + Path().string() + "' >/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("Cannot build the " + kind + " fixture");
  }
};

}  // namespace zarvo::test

namespace zarvo::test {

// A folder the Firebird server can write into (it writes backups into the program folder).
class TFbWritableDir {
 public:
  explicit TFbWritableDir(const std::string& name) {
    static std::atomic<int> counter{0};
    FPath = FirebirdDataDir() / (std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + name);
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
    std::filesystem::permissions(FPath, std::filesystem::perms::all);
  }
  ~TFbWritableDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TFbWritableDir(const TFbWritableDir&) = delete;
  TFbWritableDir& operator=(const TFbWritableDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::filesystem::path operator/(const std::string& n) const { return FPath / n; }

 private:
  std::filesystem::path FPath;
};

}  // namespace zarvo::test
