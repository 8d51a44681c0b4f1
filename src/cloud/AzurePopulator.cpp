/*
 * Implements the Azure store. Listings and single operations call the blob client directly on the
 * caller's thread and log the service's status message when they fail. File uploads and downloads
 * are queued as TAzureTransferJob objects over the same client and the account's transfer manager.
 * A blob name is a folder prefix plus a name, and an empty container means the root container.
 * Listing times come from the Last-Modified property, parsed by fixed character positions, and the
 * destructor waits for the queued jobs.
 */
#include "cloud/AzurePopulator.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "cloud/CloudOptions.h"
#include "cloud/CloudTransfer.h"
#include "cloud/CloudTransferJobs.h"
#include "common/Text.h"

namespace zarvo {

namespace fs = std::filesystem;

namespace {

// Only the presence of this text anywhere in a property line is tested; the parser then assumes
// the text starts the line.
constexpr const char* kModifiedMarker = "Last-Modified=";
constexpr std::chrono::minutes kTimeShift{-180};
// A month's index plus one is its month number; it is compared against the upper-cased three
// letters taken from the date.
const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
// When FlatPrefixMode is on, a Path containing any of these words switches ListFiles into
// flat-prefix listing.
const char* const kFlatPrefixWords[] = {"vevivuvi", "dirorav"};

// Sets the protocol in place and returns the same object, so the constructor can do this inside
// its initializer list before the client reads the connection.
TAzureConnectionInfo& WithHttps(TAzureConnectionInfo& conn) {
  conn.Protocol = "https";
  return conn;
}

// Drops n characters; what is left may be empty.
std::string Drop(const std::string& s, size_t n) { return n >= s.size() ? std::string() : s.substr(n); }

// Accepts only text that ParseInt reads and that starts with a digit, so a sign or leading space
// is refused; every failure quotes the whole property line.
int Number(const std::string& text, const std::string& line) {
  auto n = ParseInt(text);
  if (!n || text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
    throw std::invalid_argument("'" + line + "' is not a valid date and time");
  return *n;
}

TTimePoint ParseModified(const std::string& line) {
  using namespace std::chrono;
  // Skips the 14 characters of "Last-Modified=" and the 5 of a weekday plus ", " (as in "Mon, "),
  // leaving "DD Mon YYYY hh:mm:ss ..."; each later Drop steps over one field and the space after
  // it.
  std::string s = Drop(line, 19);
  std::string day = s.substr(0, 2);
  s = Drop(s, 3);
  std::string month = UpperCase(s.substr(0, 3));
  s = Drop(s, 4);
  std::string year = s.substr(0, 4);
  s = Drop(s, 5);
  std::string time = s.substr(0, 8);
  auto m = std::find_if(std::begin(kMonths), std::end(kMonths), [&](const char* x) { return month == x; });
  // A month outside the table, or a time not shaped hh:mm:ss, is rejected before any number is
  // read.
  if (m == std::end(kMonths) || time.size() != 8 || time[2] != ':' || time[5] != ':')
    throw std::invalid_argument("'" + line + "' is not a valid date and time");
  year_month_day ymd{std::chrono::year{Number(year, line)},
                     std::chrono::month{static_cast<unsigned>(m - std::begin(kMonths) + 1)},
                     std::chrono::day{static_cast<unsigned>(Number(day, line))}};
  int hh = Number(time.substr(0, 2), line), mm = Number(time.substr(3, 2), line), ss = Number(time.substr(6, 2), line);
  // ymd.ok() also rejects days past the month's end, such as the 31st of a 30-day month.
  if (!ymd.ok() || hh > 23 || mm > 59 || ss > 59)
    throw std::invalid_argument("'" + line + "' is not a valid date and time");
  // A fixed shift on the wall-clock value, whatever the machine's time zone.
  auto wall = sys_days{ymd} + hours{hh} + minutes{mm} + seconds{ss} + kTimeShift;
  // The shift can cross midnight, so 01:30 becomes 22:30 of the previous day; the date is
  // therefore taken again from the shifted value, and the remainder is split into hours, minutes
  // and seconds.
  auto days = floor<std::chrono::days>(wall);
  year_month_day d{days};
  hh_mm_ss<seconds> t{floor<seconds>(wall - days)};
  // The shifted fields are handed to FromLocal as a local wall-clock time.
  return FromLocal(static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
                   static_cast<int>(static_cast<unsigned>(d.day())), static_cast<int>(t.hours().count()),
                   static_cast<int>(t.minutes().count()), static_cast<int>(t.seconds().count()));
}

}  // namespace

// Scans every line, so a later match replaces an earlier one; a malformed value throws out of here
// and out of the listing that called it.
TTimePoint AzureModificationTime(const std::vector<std::string>& Properties, TTimePoint Previous) {
  TTimePoint result = Previous;
  for (const auto& line : Properties)
    if (line.find(kModifiedMarker) != std::string::npos) result = ParseModified(line);
  return result;
}

// Members initialize in declaration order, FConnection before FService, so the client is built
// after WithHttps has set the protocol; the base class receives the account's transfer manager.
TAzurePopulator::TAzurePopulator(TAzureConnectionInfo& Conn)
    : TCloudPopulator(Conn.Transfers), FConnection(WithHttps(Conn)), FService(Conn) {}

// The jobs hold this store and FService, so they must end before either is destroyed.
TAzurePopulator::~TAzurePopulator() { WaitForJobs(); }

std::string TAzurePopulator::ContainerOrRoot(const std::string& Container) {
  return Container.empty() ? kRootContainer : Container;
}

bool TAzurePopulator::IsAtRoot() const { return FContainer.empty() || FContainer == kRootContainer; }

void TAzurePopulator::ListFiles(const std::string& Container, std::string Path, bool Recursive, TCloudFilesRef& Files) {
  // Whatever the outcome, Files ends up as an empty or newly filled dictionary, never one holding
  // a stale listing.
  ResetCloudFiles(Files);
  TCloudResponseInfo info;
  const TTimePoint now = SystemNow();

  // An empty container lists the account: each ordinary container becomes an entry, then the blobs
  // of "$root" follow if it exists, and "$root" never appears as an entry itself.
  if (Container.empty()) {
    bool hasRoot = false;
    if (auto containers = FService.ListContainers(info)) {
      for (const auto& c : *containers) {
        if (c.IsRoot)
          hasRoot = true;
        else
          Files->Add(c.Name, TCloudFile::Create(c.Name, "", "", cftContainer, now));
      }
    } else {
      // A failed container listing is logged and, with hasRoot still false, ends the listing.
      Log(info.StatusMessage, cltError);
    }
    if (!hasRoot) return;
    auto blobs = FService.ListBlobs(kRootContainer, {}, info);
    if (!blobs) {
      Log(info.StatusMessage, cltError);
      return;
    }
    for (const auto& b : *blobs)
      Files->Add(Recursive ? kRootKeyPrefix + b.Name : b.Name, TCloudFile::Create(b.Name, "", "", cftFile, now));
    return;
  }

  TCloudListOptions options;
  // Without a delimiter the service returns every blob under the prefix; with "/" it returns one
  // level and groups deeper names into prefix items.
  if (!Recursive) options["delimiter"] = "/";
  bool flat = false;
  // In flat mode slashes are removed from Path, so "a/b/" becomes "ab", and the store's FPath is
  // cleared, which also changes the blob names that UploadOne builds afterwards.
  if (FService.Options().FlatPrefixMode && !Path.empty() &&
      std::any_of(std::begin(kFlatPrefixWords), std::end(kFlatPrefixWords),
                  [&](const char* w) { return Path.find(w) != std::string::npos; })) {
    Path.erase(std::remove(Path.begin(), Path.end(), '/'), Path.end());
    FPath.clear();
    flat = true;
  }
  options["prefix"] = Path;
  auto items = FService.ListBlobs(Container, options, info);
  if (!items) {
    Log(info.StatusMessage, cltError);
    return;
  }
  // Carries across items: a non-recursive item without a Last-Modified line inherits the previous
  // item's time, and recursive files keep this zero date.
  TTimePoint modified = CloudZeroDateTime();
  for (const auto& item : *items) {
    std::string folder, name, key;
    if (Recursive) {
      name = item.Name;
      // Splits at the last "/": "x/y/z.txt" gives folder "x/y/", name "z.txt" and key
      // "<container>/x/y/z.txt"; a name without "/", or one ending in it, stays whole with an
      // empty folder.
      size_t p = name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1;
      if (p > 0 && p < name.size()) {
        folder = name.substr(0, p);
        name = name.substr(p);
      }
      key = Container + "/" + folder + name;
    } else {
      modified = AzureModificationTime(item.Properties, modified);
      // In flat mode the altered Path is not a real prefix of the names, so nothing is stripped
      // and the folder stays empty.
      if (flat) Path.clear();
      folder = Path;
      // Keys are names relative to Path: with Path "docs/", blob "docs/a.txt" becomes "a.txt", and
      // prefix "docs/img/" becomes "img" once the trailing "/" is removed.
      name = Drop(item.Name, Path.size());
      if (!item.Name.empty() && item.Name.back() == '/' && !name.empty()) name.pop_back();
      key = name;
    }
    // The dictionary refuses a repeated key, so the first item with a given key wins.
    if (item.Kind == abkPrefix)
      Files->Add(key, TCloudFile::Create(name, Container, folder, cftFolder, now));
    else
      Files->Add(key, TCloudFile::Create(name, Container, folder, cftFile, modified));
  }
}

// Returns true once the job is queued, not when the upload succeeds; only a missing or non-regular
// local file returns false.
bool TAzurePopulator::UploadOne(const std::string& LocalPath, const std::string& Name, const std::string& BasePath) {
  std::error_code ec;
  if (!fs::is_regular_file(LocalPath, ec)) return false;
  std::string blob = FPath + BasePath + Name;
  std::string container = ContainerOrRoot(FContainer);
  Log("Enviando: " + blob, cltInfo);
  TAzureTransferJob::Create(FService, tjtUPLOAD, blob, container, LocalPath, this, Transfers());
  return true;
}

bool TAzurePopulator::UploadFile(const TLocalFile& LocalFile, const std::string& BasePath) {
  if (LocalFile.Name.empty()) return false;
  switch (LocalFile.FileType) {
    case lftDirectory: {
      // Directories are refused when no ordinary container is selected.
      if (IsAtRoot()) return false;
      std::vector<TLocalFile> files;
      CollectLocalFiles(LocalFile, files, true);
      bool result = true;
      for (const auto& f : files)
        if (!UploadOne(f.Path + f.Name, f.Name, Drop(f.Path, LocalFile.Path.size()))) result = false;
      return result;
    }
    case lftFile:
      // A single file carries its full path in Path.
      return UploadOne(LocalFile.Path, LocalFile.Name, BasePath);
    default:
      return false;
  }
}

bool TAzurePopulator::UploadAs(const TUploadSource& Source, const std::string& Container, const std::string& Name,
                               const std::string& Shown) {
  std::error_code ec;
  // An empty Path means the content travels in Source.Bytes, so there is no file to check.
  if (!Source.Path.empty() && !fs::is_regular_file(Source.Path, ec)) return false;
  Log("Enviando: " + Shown, cltInfo);
  TAzureTransferJob::CreateUpload(FService, Name, ContainerOrRoot(Container), Source, this, Transfers());
  return true;
}

bool TAzurePopulator::CopyFile(const std::string& Container, const std::string& Source, const std::string& Target) {
  TCloudResponseInfo info;
  bool ok = FService.CopyBlob(ContainerOrRoot(Container), Source, Target, info);
  if (!ok) Log(info.StatusMessage, cltError);
  return ok;
}

bool TAzurePopulator::DeleteName(const std::string& Container, const std::string& Name) {
  TCloudResponseInfo info;
  bool ok = FService.DeleteBlob(ContainerOrRoot(Container), Name, info);
  if (!ok) Log(info.StatusMessage, cltError);
  return ok;
}

std::optional<std::vector<TCloudPopulator::TItem>> TAzurePopulator::ListItems(const std::string& Container,
                                                                               const std::string& Prefix) {
  TCloudResponseInfo info;
  // With no delimiter, every blob under Prefix is returned, at any depth.
  auto items = FService.ListBlobs(ContainerOrRoot(Container), {{"prefix", Prefix}}, info);
  if (!items) {
    Log(info.StatusMessage, cltError);
    return std::nullopt;
  }
  static const std::string kLength = "Content-Length=";
  std::vector<TItem> r;
  for (const auto& i : *items) {
    if (i.Kind == abkPrefix) continue;
    TItem item{i.Name, 0};
    for (const auto& p : i.Properties)
      if (p.rfind(kLength, 0) == 0) item.Size = ParseUInt64(p.substr(kLength.size())).value_or(0);
    r.push_back(std::move(item));
  }
  return r;
}

// True once the transfer manager holds at least Qtde jobs.
bool TAzurePopulator::MonitorBackup(int Qtde) { return Transfers().Size() >= Qtde; }

bool TAzurePopulator::DeleteFile(const TCloudFile& CloudFile) {
  TCloudResponseInfo info;
  switch (CloudFile.FileType) {
    case cftContainer: {
      // An unnamed container and the root container are never deleted.
      if (CloudFile.Name.empty() || CloudFile.Name == kRootContainer) return false;
      Log("Deleting Azure Container: " + CloudFile.Name, cltInfo);
      bool ok = FService.DeleteContainer(CloudFile.Name, info);
      if (!ok) Log(info.StatusMessage, cltError);
      return ok;
    }
    case cftFolder: {
      // The folder's own prefix ends in "/": a sibling that merely starts with the same
      // text ("a" and "ab/...") is not part of it.
      auto items = FService.ListBlobs(CloudFile.Container, {{"prefix", CloudFile.Path + CloudFile.Name + "/"}}, info);
      // A failed listing returns false without logging and deletes nothing.
      if (!items) return false;
      Log("Deleting Azure Virtual Folder: " + CloudFile.Path + CloudFile.Name, cltInfo);
      bool result = true;
      // Each blob is deleted on its own; a failure is logged and the remaining blobs are still
      // attempted.
      for (const auto& item : *items) {
        if (!FService.DeleteBlob(CloudFile.Container, item.Name, info)) {
          Log(info.StatusMessage, cltError);
          result = false;
        }
      }
      return result;
    }
    default: {
      std::string blob = CloudFile.Path + CloudFile.Name;
      Log("Deletando: " + blob, cltInfo);
      bool ok = FService.DeleteBlob(ContainerOrRoot(CloudFile.Container), blob, info);
      if (!ok) Log(info.StatusMessage, cltError);
      return ok;
    }
  }
}

bool TAzurePopulator::DownloadFile(const TCloudFile& CloudFile, const std::string& Directory) {
  std::string dir;
  // MakeDownloadFolder fills dir with the folder to write into; if it fails, nothing is queued.
  if (!MakeDownloadFolder(Directory, dir)) return false;
  switch (CloudFile.FileType) {
    case cftContainer:
    case cftFolder:
      return DownloadTree(CloudFile, dir);
    case cftFile: {
      // The blob name becomes a local file name, so a name that fails IsSafeCloudFileName is
      // refused before any job starts.
      if (!IsSafeCloudFileName(CloudFile.Name)) {
        Log(UnsafeCloudNameText(CloudFile.Name), cltError);
        return false;
      }
      std::string blob = CloudFile.Path + CloudFile.Name;
      Log("Verificando: " + blob, cltInfo);
      TAzureTransferJob::Create(FService, tjtDOWNLOAD, blob, ContainerOrRoot(CloudFile.Container), dir + CloudFile.Name,
                                this, Transfers());
      return true;
    }
    // Other types, such as buckets, are accepted without doing anything.
    default:
      return true;
  }
}

bool TAzurePopulator::CreateContainer(const std::string& ContainerName) {
  Log("Criando pasta: " + ContainerName, cltInfo);
  TCloudResponseInfo info;
  // The name is sent lower-cased, whatever case the caller gave.
  bool ok = FService.CreateContainer(LowerCase(ContainerName), info);
  // An existing container is the usual case and not worth a line.
  if (!ok && info.StatusCode != kConflict) Log(info.StatusMessage, cltError);
  // A conflict still returns false, although it is not logged.
  return ok;
}

bool TAzurePopulator::GetFileNow(const std::string& Container, const std::string& Name, const std::filesystem::path& Local,
                       std::string& Erro) {
  TCloudResponseInfo info;
  // Unlike DownloadFile, this fetches on the caller's thread and reports the service message
  // through Erro instead of the log.
  if (FService.GetBlob(ContainerOrRoot(Container), Name, Local, info)) return true;
  Erro = info.StatusMessage;
  return false;
}

}  // namespace zarvo
