// The cloud layer's records: local file-system entries, cloud listing entries and the
// string-keyed dictionary a listing fills. Plain values; not shared between threads.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/Clock.h"

namespace zarvo {

// Stored and compared as numbers: the orders are fixed.
enum TLocalFileType { lftDrive = 0, lftDirectory = 1, lftFile = 2 };
enum TCloudFileType { cftBucket = 0, cftContainer = 1, cftFolder = 2, cftFile = 3 };
enum TCloudConnectionType { cctAmazon = 0, cctAzure = 1 };
enum TTransferJobStatus { tjsWAITING = 0, tjsRUNNING = 1, tjsFINISHED = 2 };
enum TTransferJobType { tjtUPLOAD = 0, tjtDOWNLOAD = 1 };

// One local entry. From the directory scan, Path is the containing directory ending in "/";
// a single file handed to the Azure store carries its full path in Path instead.
struct TLocalFile {
  std::string Path;
  std::string Name;
  TLocalFileType FileType = lftFile;

  static TLocalFile Create(std::string Name, std::string Path, TLocalFileType FileType) {
    return {std::move(Path), std::move(Name), FileType};
  }
};

// What an upload sends: Size bytes of the local file Path from Offset (a piece of an archive,
// read by the transfer itself), or, when Path is empty, Bytes.
struct TUploadSource {
  std::string Path;
  uint64_t Offset = 0;
  uint64_t Size = 0;
  std::string Bytes;
  std::string ContentMd5;  // worked out ahead (base64); empty: the transfer works it out
};

// The zero date-time of the listings (30 December 1899, 00:00 local time).
TTimePoint CloudZeroDateTime();

// One entry of a cloud listing; the object's full name in its container is Path + Name.
struct TCloudFile {
  std::string Container;
  std::string Path;  // empty or ending in "/", never starting with "/"
  std::string Name;
  TTimePoint DateTime{};
  TCloudFileType FileType = cftFile;

  static TCloudFile Create(std::string Name, std::string Container, std::string Path, TCloudFileType FileType,
                           TTimePoint DateTime) {
    return {std::move(Container), std::move(Path), std::move(Name), DateTime, FileType};
  }
};

// The file dictionary of the listings: case-sensitive keys, values held by copy, entries
// yielded in the order they were added (the service's order). A second entry under a key
// that is already present is refused and the first one stays.
class TCloudFileDictionary {
 public:
  using value_type = std::pair<std::string, TCloudFile>;

  bool Add(const std::string& key, const TCloudFile& file) {
    if (FIndex.count(key)) return false;
    FIndex.emplace(key, FItems.size());
    FItems.emplace_back(key, file);
    return true;
  }
  void Clear() {
    FItems.clear();
    FIndex.clear();
  }
  const TCloudFile* Find(const std::string& key) const {
    auto it = FIndex.find(key);
    return it == FIndex.end() ? nullptr : &FItems[it->second].second;
  }
  bool ContainsKey(const std::string& key) const { return FIndex.count(key) != 0; }
  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  std::vector<value_type>::const_iterator begin() const { return FItems.begin(); }
  std::vector<value_type>::const_iterator end() const { return FItems.end(); }

 private:
  std::vector<value_type> FItems;
  std::unordered_map<std::string, size_t> FIndex;
};

// A dictionary reference as the listings take it: an empty reference gets a new dictionary,
// an existing one is emptied first. Shared so that a host can hand the same listing around.
using TCloudFilesRef = std::shared_ptr<TCloudFileDictionary>;

// Empties Files, or makes a new dictionary when the reference is empty.
void ResetCloudFiles(TCloudFilesRef& Files);

}  // namespace zarvo
