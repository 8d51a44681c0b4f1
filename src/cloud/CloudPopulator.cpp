/*
 * Shared store behaviour: the current container and path feed the backend's ListFiles. Folder and
 * container downloads pair ListFiles with the per-file DownloadFile after vetting each relative
 * path. A job counter under FJobsLock lets the destructor wait for running transfers. Free helpers
 * normalise paths, vet cloud names, scan local directories and pick the Amazon or Azure store.
 */
#include "cloud/CloudPopulator.h"

#include <filesystem>
#include <iterator>
#include <sstream>

#include "cloud/AmazonPopulator.h"
#include "cloud/AzurePopulator.h"
#include "cloud/CloudTransfer.h"
#include "common/Text.h"

namespace zarvo {

namespace fs = std::filesystem;

// ---- TCloudPopulator ----

TCloudPopulator::~TCloudPopulator() { WaitForJobs(); }

// An empty container makes ListFiles list the account's root.
void TCloudPopulator::LoadRootFiles(TCloudFilesRef& Files) {
  FContainer.clear();
  FPath.clear();
  GetCurrentFiles(Files);
}

// E.g. "/backups/day" is stored as "backups/day/" before listing.
void TCloudPopulator::SetPath(const std::string& Container, const std::string& Path, TCloudFilesRef& Files) {
  FContainer = Container;
  FPath = NormaliseCloudPath(Path);
  GetCurrentFiles(Files);
}

bool TCloudPopulator::UploadAs(const TUploadSource&, const std::string&, const std::string&, const std::string&) {
  return false;
}
bool TCloudPopulator::CopyFile(const std::string&, const std::string&, const std::string&) { return false; }
bool TCloudPopulator::DeleteName(const std::string&, const std::string&) { return false; }
std::optional<std::vector<TCloudPopulator::TItem>> TCloudPopulator::ListItems(const std::string&,
                                                                               const std::string&) {
  return std::nullopt;
}

bool TCloudPopulator::GetFileNow(const std::string&, const std::string&, const std::filesystem::path&,
                                 std::string& Erro) {
  Erro = "this store cannot fetch a file directly";
  return false;
}

// Built on ListItems: a failed listing stays nullopt, and the sizes are dropped.
std::optional<std::vector<std::string>> TCloudPopulator::ListNames(const std::string& Container,
                                                                   const std::string& Prefix) {
  auto items = ListItems(Container, Prefix);
  if (!items) return std::nullopt;
  std::vector<std::string> names;
  for (auto& i : *items) names.push_back(std::move(i.Name));
  return names;
}

void TCloudPopulator::GetCurrentFiles(TCloudFilesRef& Files) { ListFiles(FContainer, FPath, false, Files); }

// A folder is listed recursively under Path + Name plus "/", e.g. "x/" + "a" lists "x/a/"; any
// other record is taken as a container.
bool TCloudPopulator::DownloadTree(const TCloudFile& CloudFile, const std::string& Folder) {
  TCloudFilesRef list;
  if (CloudFile.FileType == cftFolder) {
    const std::string prefix = CloudFile.Path + CloudFile.Name;
    // Only what lies under the folder's own "prefix/", not its namesakes ("a" and "ab/...").
    ListFiles(CloudFile.Container, prefix + "/", true, list);
    return DownloadEntries(*list, Folder, [&](const TCloudFile& f) {
      // For f.Path "x/a/b/" this is "x/a" + "/b/" = "x/a/b/"; a path no longer than the prefix
      // gives just "x/a".
      return prefix + (f.Path.size() > prefix.size() ? f.Path.substr(prefix.size()) : std::string());
    });
  }
  ListFiles(CloudFile.Name, "", true, list);
  // E.g. container "bkt" and file path "d/" give "bkt/d/".
  return DownloadEntries(*list, Folder, [&](const TCloudFile& f) { return CloudFile.Name + "/" + f.Path; });
}

void TCloudPopulator::EsperaTransferencias(int Qtde, std::chrono::milliseconds passo,
                                           const std::function<void()>& entre) {
  // MonitorBackup decides whether to go on; each wait ends once fewer than Qtde jobs exist or
  // passo has passed.
  while (MonitorBackup(Qtde)) {
    Transfers().WaitForSizeBelow(Qtde, passo);
    if (entre) entre();
  }
}

void TCloudPopulator::Log(const std::string& Msg, TCloudLoggerType MsgType) const {
  // The atomic is read once, so the logger checked is the one called, even if SetLogger runs
  // meanwhile.
  if (TCloudLogger* logger = FLogger) logger->Log(Msg, MsgType);
}

void TCloudPopulator::WaitForJobs() {
  std::unique_lock lock(FJobsLock);
  FJobsEnded.wait(lock, [this] { return FJobs == 0; });
}

bool TCloudPopulator::WaitForOwnJobs(std::chrono::milliseconds limite) {
  std::unique_lock lock(FJobsLock);
  return FJobsEnded.wait_for(lock, limite, [this] { return FJobs == 0; });
}

// Called by the job's constructor on the creating thread, before the job's thread can call
// JobEnded.
void TCloudPopulator::JobStarted() {
  std::lock_guard lock(FJobsLock);
  ++FJobs;
}

void TCloudPopulator::JobEnded() {
  // Notified under the lock: the waiter cannot return (and free this store) before the
  // job thread lets go of it.
  std::lock_guard lock(FJobsLock);
  --FJobs;
  FJobsEnded.notify_all();
}

bool TCloudPopulator::MakeDownloadFolder(const std::string& Directory, std::string& Folder) {
  std::error_code ec;
  if (Directory.empty())
    ec = std::make_error_code(std::errc::no_such_file_or_directory);  // never the file-system root
  else
    fs::create_directories(Directory, ec);
  // create_directories sets no error for a directory that already exists, so only real failures
  // are logged.
  if (ec) {
    Log("Failed to make directories: " + std::to_string(ec.value()) + " (" + Directory + ")", cltError);
    return false;
  }
  Folder = Directory;
  if (Folder.back() != '/') Folder += '/';
  return true;
}

bool TCloudPopulator::DownloadEntries(const TCloudFileDictionary& Entries, const std::string& Folder,
                                      const std::function<std::string(const TCloudFile&)>& RelativeFolder) {
  bool result = true;
  // Every entry is tried even after a failure; the result is false if any name was refused or any
  // DownloadFile returned false.
  for (const auto& [key, f] : Entries) {
    std::string rel = RelativeFolder(f);
    if (!IsSafeCloudRelativePath(rel)) {
      Log(UnsafeCloudNameText(rel), cltError);
      result = false;
    } else if (!DownloadFile(f, Folder + rel)) {
      result = false;
    }
  }
  return result;
}

// ---- free functions ----

std::string NormaliseCloudPath(const std::string& Path) {
  // E.g. "/a" becomes "a/", and "/" becomes "" because it gains no slash and then loses its
  // leading one.
  std::string p = Path;
  if (!p.empty() && p.back() != '/') p += '/';
  if (!p.empty() && p.front() == '/') p.erase(0, 1);
  return p;
}

bool IsSafeCloudRelativePath(const std::string& Path) {
  if (Path.find('\0') != std::string::npos) return false;
  if (!Path.empty() && Path.front() == '/') return false;
  // Split on "/" only: "a/../b" is refused, "a..b" passes, and an empty path is accepted.
  std::stringstream ss(Path);
  std::string segment;
  while (std::getline(ss, segment, '/'))
    if (segment == "..") return false;
  return true;
}

bool IsSafeCloudFileName(const std::string& Name) {
  return !Name.empty() && Name != "." && Name != ".." && IsSafeCloudRelativePath(Name);
}

std::string UnsafeCloudNameText(const std::string& Name) {
  std::string shown;
  // The NUL is written as the two characters "\0", so it stays visible in the message.
  for (char c : Name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return "Refusing unsafe cloud name: " + shown;
}

void CollectLocalFiles(const TLocalFile& Root, std::vector<TLocalFile>& List, bool Recursive) {
  if (Root.FileType != lftDrive && Root.FileType != lftDirectory) return;
  std::string dir = Root.Path + Root.Name;
  if (dir.empty()) return;
  if (dir.back() != '/') dir += '/';
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // All entries are read first, so an error partway through the listing adds nothing.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) return;  // a directory that cannot be read contributes nothing
  for (const auto& e : entries) {
    std::error_code dec;
    // An entry whose type cannot be read is not a directory here, so it is listed as a file.
    if (!e.is_directory(dec)) List.push_back(TLocalFile::Create(e.path().filename().string(), dir, lftFile));
  }
  // Directories follow all files; names starting with "." and "$Recycle.Bin" are skipped only
  // among directories.
  for (const auto& e : entries) {
    std::error_code dec;
    if (!e.is_directory(dec)) continue;
    std::string name = e.path().filename().string();
    if (name.empty() || name.front() == '.' || SameText(name, "$Recycle.Bin")) continue;
    TLocalFile sub = TLocalFile::Create(name, dir, lftDirectory);
    if (!Recursive) {
      List.push_back(sub);
    } else if (!e.is_symlink(dec)) {
      // A linked directory is not descended into: a link cycle would never end.
      CollectLocalFiles(sub, List, true);
    }
  }
}

std::string StreamToBytes(std::istream* Stream) {
  if (!Stream) return {};
  // clear() drops eof or fail flags left by an earlier read, which would make seekg fail, so
  // reading restarts from the beginning.
  Stream->clear();
  Stream->seekg(0, std::ios::beg);
  return std::string(std::istreambuf_iterator<char>(*Stream), std::istreambuf_iterator<char>());
}

std::unique_ptr<TCloudPopulator> CreatePopulator(const TCloudConnection* Connection) {
  if (!Connection) return nullptr;
  std::unique_ptr<TCloudPopulator> p;
  // Any type other than cctAmazon gets the Azure store; each cast assumes Connection() holds the
  // matching info type.
  if (Connection->CloudType() == cctAmazon)
    p = std::make_unique<TAmazonPopulator>(static_cast<TAmazonConnectionInfo&>(Connection->Connection()));
  else
    p = std::make_unique<TAzurePopulator>(static_cast<TAzureConnectionInfo&>(Connection->Connection()));
  p->SetConnectionId(Connection->DisplayName());
  return p;
}

}  // namespace zarvo
