/*
 * Carries out the store's operations over an S3 client: listing buckets or one bucket's keys under
 * a prefix, uploading a file or a directory tree, deleting a bucket, folder or object,
 * downloading, creating a bucket, and one direct fetch. Uploads and single-file downloads only
 * queue TAmazonTransferJob entries on Transfers() and return, and the destructor waits for those
 * jobs. Failed service calls log the response's status message.
 */
#include "cloud/AmazonPopulator.h"

#include <algorithm>
#include <filesystem>

#include "cloud/CloudTransfer.h"
#include "cloud/CloudTransferJobs.h"
#include "common/Text.h"

namespace zarvo {

namespace fs = std::filesystem;

namespace {

// Empty when n reaches or passes the end, where substr would throw for n beyond the size.
std::string Drop(const std::string& s, size_t n) { return n >= s.size() ? std::string() : s.substr(n); }

}  // namespace

TAmazonPopulator::TAmazonPopulator(TAmazonConnectionInfo& Conn)
    : TCloudPopulator(Conn.Transfers), FConnection(Conn), FService(Conn) {}

// The transfer jobs were handed this store, so they are waited for before it goes.
TAmazonPopulator::~TAmazonPopulator() { WaitForJobs(); }

void TAmazonPopulator::ListFiles(const std::string& Bucket, std::string Path, bool Recursive, TCloudFilesRef& Files) {
  // Reset first, so a failed request leaves the listing empty.
  ResetCloudFiles(Files);
  TCloudResponseInfo info;
  const TTimePoint now = SystemNow();
  // An empty bucket name lists the buckets themselves, with no container or path.
  if (Bucket.empty()) {
    auto buckets = FService.ListBuckets(info);
    if (!buckets) {
      Log(info.StatusMessage, cltError);
      return;
    }
    for (const auto& name : *buckets) Files->Add(name, TCloudFile::Create(name, "", "", cftBucket, now));
    return;
  }
  TCloudListOptions options{{"prefix", Path}};
  // Without recursion the delimiter makes the service fold deeper keys into common prefixes, shown
  // as folders.
  if (!Recursive) options["delimiter"] = "/";
  auto listing = FService.GetBucket(Bucket, options, info);
  if (!listing) {
    Log(info.StatusMessage, cltError);
    return;
  }
  if (!Recursive && listing->CommonPrefixes) {
    for (const auto& p : *listing->CommonPrefixes) {
      // With Path "a/" and prefix "a/b/", the name becomes "b/" and then "b".
      std::string name = Drop(p, Path.size());
      if (!p.empty() && p.back() == '/' && !name.empty()) name.pop_back();
      Files->Add(name, TCloudFile::Create(name, Bucket, Path, cftFolder, now));
    }
  }
  for (const auto& o : listing->Objects) {
    // Delete markers and keys ending in the folder marker are not files.
    if (o.IsDeleteMarker || EndsText(kFolderMarkerEnding, o.Key)) continue;
    std::string folder, name;
    // p is just past the last slash, or 0 without one: "a/b/c.zip" gives folder "a/b/" and name
    // "c.zip"; a key ending in a slash or with none falls back to Path and the key less Path.
    size_t p = o.Key.rfind('/') == std::string::npos ? 0 : o.Key.rfind('/') + 1;
    if (p > 0 && p < o.Key.size()) {
      folder = o.Key.substr(0, p);
      name = o.Key.substr(p);
    } else {
      folder = Path;
      name = Drop(o.Key, Path.size());
    }
    // The Amazon store reads no modification times.
    Files->Add(Recursive ? Bucket + "/" + folder + name : name, TCloudFile::Create(name, Bucket, folder, cftFile, now));
  }
}

bool TAmazonPopulator::UploadOne(const std::string& LocalPath, const std::string& Name, const std::string& BasePath) {
  std::error_code ec;
  // Missing paths and directories return false without queuing.
  if (!fs::is_regular_file(LocalPath, ec)) return false;
  std::string key = FPath + BasePath + Name;
  // "my file.zip" is stored under a key ending "my_file.zip".
  std::replace(key.begin(), key.end(), ' ', '_');
  Log("Uploading File to Amazon. From: " + LocalPath + ", To: " + key, cltInfo);
  // True means the job was queued, not that the upload finished.
  TAmazonTransferJob::Create(FService, tjtUPLOAD, key, FContainer, LocalPath, this, Transfers());
  return true;
}

bool TAmazonPopulator::UploadFile(const TLocalFile& LocalFile, const std::string& BasePath) {
  if (LocalFile.Name.empty() || FContainer.empty()) return false;
  switch (LocalFile.FileType) {
    case lftDirectory: {
      std::vector<TLocalFile> files;
      // Each file's base path is its directory below LocalFile.Path: with Path "/d/" and a file in
      // "/d/x/y/", it is "x/y/".
      CollectLocalFiles(LocalFile, files, true);
      bool result = true;
      for (const auto& f : files)
        if (!UploadOne(f.Path + f.Name, f.Name, Drop(f.Path, LocalFile.Path.size()))) result = false;
      return result;
    }
    case lftFile:
      // Path is the file's directory here.
      return UploadOne(LocalFile.Path + LocalFile.Name, LocalFile.Name, BasePath);
    default:
      return false;
  }
}

// True once the transfer list holds at least Qtde jobs.
bool TAmazonPopulator::MonitorBackup(int Qtde) { return Transfers().Size() >= Qtde; }

bool TAmazonPopulator::DeleteFile(const TCloudFile& CloudFile) {
  TCloudResponseInfo info;
  switch (CloudFile.FileType) {
    case cftBucket:
      Log("Deleting Amazon Bucket: " + CloudFile.Name, cltInfo);
      return FService.DeleteBucket(CloudFile.Name);
    case cftFolder: {
      Log("Deleting Amazon Virtual Folder: " + CloudFile.Path + CloudFile.Name, cltInfo);
      // Only what lies under the folder's own "prefix/", not its namesakes ("a" and "ab/...").
      auto listing = FService.GetBucket(CloudFile.Container, {{"prefix", CloudFile.Path + CloudFile.Name + "/"}}, info);
      if (!listing) return false;
      bool result = true;
      // No delimiter is given, so nested keys under the prefix are returned too; a failed delete
      // is logged and the rest are still tried.
      for (const auto& o : listing->Objects) {
        if (!FService.DeleteObject(CloudFile.Container, o.Key, info)) {
          Log(info.StatusMessage, cltError);
          result = false;
        }
      }
      return result;
    }
    case cftFile: {
      std::string key = CloudFile.Path + CloudFile.Name;
      Log("Deleting Amazon Object: " + key, cltInfo);
      bool ok = FService.DeleteObject(CloudFile.Container, key, info);
      if (!ok) Log(info.StatusMessage, cltError);
      return ok;
    }
    default:
      return false;
  }
}

bool TAmazonPopulator::DownloadFile(const TCloudFile& CloudFile, const std::string& Directory) {
  std::string dir;
  // On failure nothing is downloaded.
  if (!MakeDownloadFolder(Directory, dir)) return false;
  switch (CloudFile.FileType) {
    case cftBucket:
    case cftFolder:
      return DownloadTree(CloudFile, dir);
    case cftFile: {
      // A name IsSafeCloudFileName refuses is logged and never written locally.
      if (!IsSafeCloudFileName(CloudFile.Name)) {
        Log(UnsafeCloudNameText(CloudFile.Name), cltError);
        return false;
      }
      std::string key = CloudFile.Path + CloudFile.Name;
      std::string local = dir + CloudFile.Name;
      Log("Downloading Amazon From: " + key + ", to: " + local, cltInfo);
      // The bucket is used as stored: S3 has no root container.
      TAmazonTransferJob::Create(FService, tjtDOWNLOAD, key, CloudFile.Container, local, this, Transfers());
      return true;
    }
    default:
      return true;
  }
}

bool TAmazonPopulator::CreateContainer(const std::string& ContainerName) {
  Log("Creating Amazon Bucket: " + ContainerName, cltInfo);
  TCloudResponseInfo info;
  // "Backups" is created as "backups".
  bool ok = FService.CreateBucket(LowerCase(ContainerName), info);
  if (!ok) Log(info.StatusMessage, cltError);
  return ok;
}

bool TAmazonPopulator::GetFileNow(const std::string& Container, const std::string& Name, const std::filesystem::path& Local,
                       std::string& Erro) {
  TCloudResponseInfo info;
  // Unlike DownloadFile, this fetches in the calling thread and returns the service's message in
  // Erro.
  if (FService.GetObject(Container, Name, Local, info)) return true;
  Erro = info.StatusMessage;
  return false;
}

}  // namespace zarvo
