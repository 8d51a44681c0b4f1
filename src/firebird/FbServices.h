// The Firebird server's services: backup and restore run by the server itself, attached to
// "<server>:service_mgr". The server's verbose lines are handed to a callback as they come.
// A service that the server fails raises EFirebird with the server's message.
#pragma once

#include <functional>
#include <string>

#include "firebird/FbError.h"
#include "firebird/FbHandles.h"

namespace zarvo {

// The server refused to start the requested service (as opposed to failing while it ran).
class EFbServiceStart : public EFirebird {
 public:
  using EFirebird::EFirebird;
};

using TServiceLineFunc = std::function<void(const std::string& line)>;

struct TFbBackupOptions {
  bool IgnoreLimbo = true;
  bool NoGarbageCollection = true;
  bool Verbose = true;
};

struct TFbRestoreOptions {
  bool Replace = true;
  bool UseAllSpace = true;
  int PageBuffers = 0;  // 0: the database's own setting
  bool Verbose = true;
  // The backup file is read here and handed to the server through the service ("stdin"): the
  // server needs no access to the folder that holds it.
  bool FromClient = false;
  // With FromClient: read from this descriptor (a file from its start, a pipe or socket as it
  // comes; not closed here) instead of opening the file by name.
  int InputFd = -1;
};

// A backup file opened for the restore service's client-side input: a regular file only (a
// pipe or device is refused without waiting on it), closed at the end.
class TBackupInputFile {
 public:
  explicit TBackupInputFile(const std::string& path);  // throws EFirebird
  ~TBackupInputFile();
  TBackupInputFile(const TBackupInputFile&) = delete;
  TBackupInputFile& operator=(const TBackupInputFile&) = delete;
  int Fd() const { return FFd; }

 private:
  int FFd;
};

class TFbServices {
 public:
  // server: "host", "host/port" (empty for a local attachment). Attaches at once.
  TFbServices(const std::string& server, const std::string& user, const std::string& password,
              size_t bufferSize = 30000);
  ~TFbServices();
  TFbServices(const TFbServices&) = delete;
  TFbServices& operator=(const TFbServices&) = delete;

  // Backs up database (a path on the server) into one backup file that the server writes.
  void Backup(const std::string& database, const std::string& backupFile, const TFbBackupOptions& opt,
              const TServiceLineFunc& onLine = {});
  // With verbose output, a restore whose output never reaches the restore's last step (a backup
  // file cut short) raises EFirebird: the server itself reports no error then.
  void Restore(const std::string& backupFile, const std::string& database, const TFbRestoreOptions& opt,
               const TServiceLineFunc& onLine = {});
  // Full shutdown of database that fails at once (EFirebird, isc_shutfail) while anyone is
  // attached: afterwards no one can attach until Online.
  void Shutdown(const std::string& database);
  void Online(const std::string& database);
  // Sets the page buffers the database's header holds (0: the server's default).
  void SetPageBuffers(const std::string& database, uint32_t pages);
  void SetReadOnly(const std::string& database, bool readOnly);

 private:
  void Start(const std::string& spb);
  void RunProperties(const std::string& database, const std::string& items);
  // input >= 0: the service's standard input is fed from that descriptor as the server asks.
  void ReadLines(const TServiceLineFunc& onLine, int input = -1);

  TFbHandle FHandle = 0;
  size_t FBufferSize;
};

}  // namespace zarvo
