// TCloudPopulator: the abstract cloud store (browse containers, folders and files; start
// uploads and downloads as transfer jobs; create and delete). One host thread drives a store;
// its jobs call Log from their own threads. The host owns the store, and the store waits in
// its destructor for the jobs it started, which use it and its storage client.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/CloudConnection.h"
#include "cloud/CloudFiles.h"
#include "cloud/CloudLogger.h"

namespace zarvo {

class TCloudPopulator {
 public:
  virtual ~TCloudPopulator();
  TCloudPopulator(const TCloudPopulator&) = delete;
  TCloudPopulator& operator=(const TCloudPopulator&) = delete;

  // The operations of every store, in slot order.
  virtual TCloudConnectionType GetCloudType() const = 0;
  // Navigation is the same for every store: a container (or bucket) and a path in it.
  virtual void LoadRootFiles(TCloudFilesRef& Files);
  virtual std::string GetPath() const { return FPath; }
  virtual std::string GetContainer() const { return FContainer; }
  virtual void SetPath(const std::string& Container, const std::string& Path, TCloudFilesRef& Files);
  virtual void GetCurrentFiles(TCloudFilesRef& Files);
  virtual bool UploadFile(const TLocalFile& LocalFile, const std::string& BasePath) = 0;
  virtual bool MonitorBackup(int Qtde) = 0;
  virtual bool DeleteFile(const TCloudFile& CloudFile) = 0;
  virtual bool DownloadFile(const TCloudFile& CloudFile, const std::string& Directory) = 0;
  virtual bool CreateContainer(const std::string& ContainerName) = 0;

  TCloudConnectionType CloudType() const { return GetCloudType(); }

  // Operations by full name, for an upload that is staged under other names before it
  // replaces the published set. A store that cannot copy on the server side refuses them.
  // Starts the upload of Source as Name; the log line names the file as Shown. False when
  // Source's file is not there.
  virtual bool UploadAs(const TUploadSource& Source, const std::string& Container, const std::string& Name,
                        const std::string& Shown);
  // Copies Source onto Target in the container and returns once the copy is complete.
  virtual bool CopyFile(const std::string& Container, const std::string& Source, const std::string& Target);
  // Deletes one file; only a failure is logged.
  virtual bool DeleteName(const std::string& Container, const std::string& Name);
  // Full names of every file under the prefix; nullopt when the listing failed.
  std::optional<std::vector<std::string>> ListNames(const std::string& Container, const std::string& Prefix);
  // The same with each file's size in bytes.
  struct TItem {
    std::string Name;
    uint64_t Size = 0;
  };
  virtual std::optional<std::vector<TItem>> ListItems(const std::string& Container, const std::string& Prefix);
  // Fetches one file now, on the caller's thread, into Local (checked against the store's
  // digest as every download is); false with the store's message in Erro.
  virtual bool GetFileNow(const std::string& Container, const std::string& Name, const std::filesystem::path& Local,
                          std::string& Erro);

  // Waits until every job this store started has ended, at most limite; false on time-out.
  bool WaitForOwnJobs(std::chrono::milliseconds limite);
  // Waits while MonitorBackup(Qtde) holds: on the connection's job count, at most passo per
  // wait, running entre (e.g. a window's events) between waits. No idle sleeping.
  void EsperaTransferencias(int Qtde, std::chrono::milliseconds passo, const std::function<void()>& entre = {});

  // Not owned; the host's logger must outlive the store's jobs.
  TCloudLogger* Logger() const { return FLogger; }
  void SetLogger(TCloudLogger* Logger) { FLogger = Logger; }
  const std::string& ConnectionId() const { return FConnectionId; }
  void SetConnectionId(const std::string& Id) { FConnectionId = Id; }

  // Calls the logger's hook when a logger is assigned; any thread.
  void Log(const std::string& Msg, TCloudLoggerType MsgType) const;
  // The manager of the jobs of the connection this store is built over.
  TCloudTransferManager& Transfers() const { return *FTransfers; }

 protected:
  // A store with a job manager of its own (stores built over no connection, e.g. in tests).
  TCloudPopulator() : FTransfers(std::make_shared<TCloudTransferManager>()) {}
  explicit TCloudPopulator(std::shared_ptr<TCloudTransferManager> Transfers) : FTransfers(std::move(Transfers)) {}
  // Download steps both stores share: make the target folder (logging "Failed to make
  // directories: " on failure) and give it back ending in "/"; and start the download of
  // each listed entry into that folder plus its relative folder, refusing unsafe names.
  bool MakeDownloadFolder(const std::string& Directory, std::string& Folder);
  bool DownloadEntries(const TCloudFileDictionary& Entries, const std::string& Folder,
                       const std::function<std::string(const TCloudFile&)>& RelativeFolder);
  // The store's listing under a prefix, recursive or by one level.
  virtual void ListFiles(const std::string& Container, std::string Path, bool Recursive, TCloudFilesRef& Files) = 0;
  // DownloadFile of a whole container (or bucket) or of a folder: the same for every store.
  bool DownloadTree(const TCloudFile& CloudFile, const std::string& Folder);

  // Where the store stands: empty container = the account's root.
  std::string FPath;
  std::string FContainer;

  // Blocks until every job this store started has ended. Concrete stores call it first in
  // their destructors, while their storage client still exists.
  void WaitForJobs();

 private:
  friend class TCloudTransferJob;
  void JobStarted();
  void JobEnded();

  std::shared_ptr<TCloudTransferManager> FTransfers;
  std::atomic<TCloudLogger*> FLogger{nullptr};
  std::string FConnectionId;
  std::mutex FJobsLock;
  std::condition_variable FJobsEnded;
  int FJobs = 0;
};

// SetPath's normalisation: "/" appended unless empty, then one leading "/" dropped.
std::string NormaliseCloudPath(const std::string& Path);

// A name from the cloud that is about to become part of a local path: true unless it is
// absolute, has a ".." segment or holds a NUL byte. Plain names must also not be empty, "."
// or "..".
bool IsSafeCloudRelativePath(const std::string& Path);
bool IsSafeCloudFileName(const std::string& Name);
// The error line of a refused name ("Refusing unsafe cloud name: " + the name, NUL shown as "\0").
std::string UnsafeCloudNameText(const std::string& Name);

// The directory scan: files of Root first, then its subdirectories (not ".*", not
// "$Recycle.Bin"); with Recursive their content instead of their records.
void CollectLocalFiles(const TLocalFile& Root, std::vector<TLocalFile>& List, bool Recursive);

// The whole content of a stream from its start; empty for no stream.
std::string StreamToBytes(std::istream* Stream);

// A store for the connection (Azure or Amazon), ConnectionId set to its display name and no
// logger; null for no connection. The connection must outlive the store.
std::unique_ptr<TCloudPopulator> CreatePopulator(const TCloudConnection* Connection);

}  // namespace zarvo
