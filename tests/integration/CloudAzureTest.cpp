// The Azure store against the Azurite emulator: listings, flat-prefix mode, container
// creation, deletion, uploads and downloads.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <random>

#include "cloud/AzurePopulator.h"
#include "cloud/CloudOptions.h"
#include "common/Base64.h"
#include "common/Digests.h"
#include "common/Md5.h"
#include "common/Text.h"
#include "integration/CloudTestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One expected dictionary entry: the key it is stored under and the fields that entry must carry.
struct TExpectedEntry {
  std::string Key, Name, Container, Path;
  TCloudFileType Type;
};

// Containers the tests make are removed whole. "$root" is shared between runs, so only the blobs
// the tests put there are deleted.
class AzureStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { Store->SetLogger(Log.Logger()); }
  void TearDown() override {
    test::WaitForTransfers(*Conn);
    TCloudResponseInfo info;
    for (const auto& c : Created) Client().DeleteContainer(c, info);
    for (const auto& b : RootBlobs) Client().DeleteBlob("$root", b, info);
  }
  // A new connection with these options, and a store over it.
  void Reconnect(const TCloudOptions& options) {
    test::WaitForTransfers(*Conn);
    Store.reset();
    Conn = Cfg.Azure(options);
    Store = std::make_unique<TAzurePopulator>(static_cast<TAzureConnectionInfo&>(Conn->Connection()));
    Store->SetLogger(Log.Logger());
  }

  TAzureBlobClient& Client() { return Store->Service(); }

  // EXPECT_TRUE rather than ASSERT_TRUE, because ASSERT cannot be used in a function returning a
  // value.
  std::string NewContainer(const std::string& prefix = "c") {
    std::string name = test::UniqueName(prefix);
    TCloudResponseInfo info;
    EXPECT_TRUE(Client().CreateContainer(name, info)) << info.StatusMessage;
    Created.push_back(name);
    return name;
  }
  void Put(const std::string& container, const std::string& blob, const std::string& content = "x") {
    TCloudResponseInfo info;
    ASSERT_TRUE(Client().PutBlockBlob(container, blob, content, {}, info)) << blob << ": " << info.StatusMessage;
  }
  // A prefix listing also returns longer names that share the prefix, so only an exact name match
  // counts.
  bool Exists(const std::string& container, const std::string& blob) {
    TCloudResponseInfo info;
    auto items = Client().ListBlobs(container, {{"prefix", blob}}, info);
    if (!items) return false;
    for (const auto& i : *items)
      if (i.Name == blob) return true;
    return false;
  }
  static std::vector<std::string> Keys(const TCloudFilesRef& files) {
    std::vector<std::string> keys;
    for (const auto& [k, f] : *files) keys.push_back(k);
    return keys;
  }
  // Missing entries are skipped in the field checks because the sorted key comparison has already
  // reported them.
  static void ExpectEntries(const TCloudFilesRef& files, const std::vector<TExpectedEntry>& expected,
                            const std::string& context) {
    ASSERT_TRUE(files) << context;
    // The emulator sends a page's folders before its files; the order is the service's.
    std::vector<std::string> keys, actual = Keys(files);
    for (const auto& e : expected) keys.push_back(e.Key);
    std::sort(keys.begin(), keys.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, keys) << context;
    for (const auto& e : expected) {
      const TCloudFile* f = files->Find(e.Key);
      if (!f) continue;
      EXPECT_EQ(f->Name, e.Name) << context << " " << e.Key;
      EXPECT_EQ(f->Container, e.Container) << context << " " << e.Key;
      EXPECT_EQ(f->Path, e.Path) << context << " " << e.Key;
      EXPECT_EQ(f->FileType, e.Type) << context << " " << e.Key;
    }
  }
  // Uploads through the store and waits for the job.
  void UploadAndWait(const TLocalFile& file, const std::string& base = "") {
    ASSERT_TRUE(Store->UploadFile(file, base)) << file.Path << " " << file.Name;
    test::WaitForTransfers(*Conn);
  }

  test::TCloudTestSettings Cfg;
  std::unique_ptr<TCloudConnection> Conn = Cfg.Azure();
  test::TLogRecorder Log;
  test::TTempDir Dir{"zarvo-azure"};
  std::vector<std::string> Created, RootBlobs;
  std::unique_ptr<TAzurePopulator> Store =
      std::make_unique<TAzurePopulator>(static_cast<TAzureConnectionInfo&>(Conn->Connection()));
};

TEST_F(AzureStoreTest, NonRecursiveListingsShowFilesAndFirstFolderSegments) {
  const std::string c = NewContainer();
  // "x" is both a blob prefix ("x/y/z.zip") and part of "x.zip", so the root listing must show a
  // folder "x" next to the file "x.zip".
  for (const char* b : {"x.zip", "a/x.zip", "a/b/y.zip", "x/y/z.zip"}) Put(c, b);
  const struct {
    const char* Path;
    const char* StoredPath;
    std::vector<TExpectedEntry> Expected;
  } cases[] = {
      {"", "", {{"a", "a", c, "", cftFolder}, {"x.zip", "x.zip", c, "", cftFile}, {"x", "x", c, "", cftFolder}}},
      {"/", "", {{"a", "a", c, "", cftFolder}, {"x.zip", "x.zip", c, "", cftFile}, {"x", "x", c, "", cftFolder}}},
      {"a", "a/", {{"b", "b", c, "a/", cftFolder}, {"x.zip", "x.zip", c, "a/", cftFile}}},
      {"/a/b", "a/b/", {{"y.zip", "y.zip", c, "a/b/", cftFile}}},
      {"nothing", "nothing/", {}},
  };
  for (const auto& cs : cases) {
    TCloudFilesRef files;
    Store->SetPath(c, cs.Path, files);
    EXPECT_EQ(Store->GetPath(), cs.StoredPath) << cs.Path;
    EXPECT_EQ(Store->GetContainer(), c) << cs.Path;
    ExpectEntries(files, cs.Expected, std::string("path '") + cs.Path + "'");
  }
  EXPECT_TRUE(Log.Lines().empty());

  // A file carries the blob's modification time, read as GMT and shifted by -180 minutes.
  TCloudFilesRef files;
  Store->SetPath(c, "", files);
  // The expected time comes from the current UTC fields read back through FromLocal, minus 180
  // minutes. The 15-minute margin absorbs clock difference between the emulator and the test host
  // and the time since upload.
  std::time_t now = std::time(nullptr);
  std::tm gmt{};
  gmtime_r(&now, &gmt);
  TTimePoint expected =
      FromLocal(gmt.tm_year + 1900, gmt.tm_mon + 1, gmt.tm_mday, gmt.tm_hour, gmt.tm_min, gmt.tm_sec) - 180min;
  auto diff = files->Find("x.zip")->DateTime - expected;
  EXPECT_LT(std::chrono::abs(diff), 15min);
}

TEST_F(AzureStoreTest, RecursiveListingKeysByContainerAndFullName) {
  const std::string c = NewContainer();
  for (const char* b : {"x.zip", "x/y/z.zip"}) Put(c, b);
  TCloudFilesRef files;
  // Keys are container plus full blob name, Name is the last segment, and Path is what comes
  // before it.
  Store->ListFiles(c, "", true, files);
  ExpectEntries(files, {{c + "/x.zip", "x.zip", c, "", cftFile}, {c + "/x/y/z.zip", "z.zip", c, "x/y/", cftFile}},
                "recursive");
  // A recursive listing leaves every DateTime at the zero value instead of reading the blob's
  // time.
  for (const auto& [k, f] : *files) EXPECT_EQ(f.DateTime, CloudZeroDateTime()) << k;
}

TEST_F(AzureStoreTest, AccountLevelShowsContainersAndRootContainerBlobs) {
  const std::string c = NewContainer();
  TCloudResponseInfo info;
  // The result is ignored, because the container already exists after the first run.
  Client().CreateContainer("$root", info);  // exists already after the first run
  const std::string rootBlob = test::UniqueName("r") + ".txt";
  Put("$root", rootBlob);
  RootBlobs.push_back(rootBlob);

  // At account level containers appear by name. Blobs of "$root" appear by plain name when not
  // recursive and under "$root/" when recursive, and "$root" itself is never listed as a
  // container.
  static const struct {
    bool Recursive;
    const char* RootPrefix;
  } cases[] = {{false, ""}, {true, "$root/"}};
  for (const auto& cs : cases) {
    TCloudFilesRef files;
    Store->ListFiles("", "ignored", cs.Recursive, files);
    ASSERT_TRUE(files);
    const TCloudFile* container = files->Find(c);
    ASSERT_NE(container, nullptr) << "recursive " << cs.Recursive;
    EXPECT_EQ(container->FileType, cftContainer);
    EXPECT_EQ(container->Container, "");
    EXPECT_EQ(container->Path, "");
    const TCloudFile* blob = files->Find(cs.RootPrefix + rootBlob);
    ASSERT_NE(blob, nullptr) << "recursive " << cs.Recursive;
    EXPECT_EQ(blob->FileType, cftFile);
    EXPECT_EQ(blob->Name, rootBlob);
    EXPECT_EQ(blob->Container, "");
    EXPECT_FALSE(files->ContainsKey("$root"));
  }

  // LoadRootFiles resets the position; an existing dictionary is emptied first.
  TCloudFilesRef files = std::make_shared<TCloudFileDictionary>();
  files->Add("stale", TCloudFile::Create("stale", "", "", cftFile, {}));
  auto* same = files.get();
  TCloudFilesRef scratch;
  // Moving into a folder first makes the reset of container and path to empty visible.
  Store->SetPath(c, "a", scratch);
  Store->LoadRootFiles(files);
  EXPECT_EQ(files.get(), same);
  EXPECT_FALSE(files->ContainsKey("stale"));
  EXPECT_TRUE(files->ContainsKey(c));
  EXPECT_EQ(Store->GetContainer(), "");
  EXPECT_EQ(Store->GetPath(), "");
}

TEST_F(AzureStoreTest, ListingsFollowEveryPageInTheServiceOrder) {
  const std::string c = NewContainer();
  const std::string c2 = NewContainer();
  std::vector<std::string> names;
  for (int i = 0; i < 7; ++i) names.push_back("p" + std::to_string(i) + ".zip");
  for (const auto& n : names) Put(c, n);
  Put(c, "q/inner.zip");
  // With two items per page the eight blobs span several pages. The seven files must come back in
  // name order, plus the single folder "q".
  Client().SetPageSize(2);

  TCloudFilesRef files;
  Store->SetPath(c, "", files);
  std::vector<std::string> fileKeys;
  for (const auto& [k, f] : *files)
    if (f.FileType == cftFile) fileKeys.push_back(k);
  EXPECT_EQ(fileKeys, names);
  EXPECT_EQ(files->Count(), names.size() + 1);
  ASSERT_TRUE(files->Find("q"));
  EXPECT_EQ(files->Find("q")->FileType, cftFolder);

  Store->ListFiles(c, "", true, files);
  // Recursively, "q/inner.zip" is a file of its own, so the count is seven plus one.
  EXPECT_EQ(files->Count(), 8u);

  Store->LoadRootFiles(files);
  EXPECT_TRUE(files->ContainsKey(c));
  EXPECT_TRUE(files->ContainsKey(c2));
}

// Blob names share the prefix with and without a slash. "other.zip" matches neither and must not
// appear.
TEST_F(AzureStoreTest, FlatPrefixModeOnlyInTheBackupServicesBuild) {
  const std::string c = NewContainer();
  for (const char* b : {"1-01-seg-dirorav.0001", "1-01-seg-dirorav.fmd", "1-01-seg-dirorav/old.0001", "other.zip"})
    Put(c, b);
  static const struct {
    TCloudOptions Options;
    const char* StoredPath;
    std::vector<std::pair<std::string, TCloudFileType>> Expected;
  } cases[] = {
      {TCloudOptions::BackupService(),
       "",
       {{"1-01-seg-dirorav.0001", cftFile}, {"1-01-seg-dirorav.fmd", cftFile}, {"1-01-seg-dirorav", cftFolder}}},
      {TCloudOptions::ConfigProgram(), "1-01-seg-dirorav/", {{"old.0001", cftFile}}},
  };
  for (const auto& cs : cases) {
    Reconnect(cs.Options);
    TCloudFilesRef files;
    Store->SetPath(c, "1-01-seg-dirorav", files);
    const std::string ctx = cs.Options.FlatPrefixMode ? "service" : "config";
    EXPECT_EQ(Store->GetPath(), cs.StoredPath) << ctx;
    std::vector<std::string> keys;
    for (const auto& [k, t] : cs.Expected) {
      keys.push_back(k);
      ASSERT_TRUE(files->Find(k)) << ctx << " " << k;
      EXPECT_EQ(files->Find(k)->FileType, t) << ctx << " " << k;
      EXPECT_EQ(files->Find(k)->Path, cs.Options.FlatPrefixMode ? "" : cs.StoredPath) << ctx << " " << k;
    }
    std::vector<std::string> actual = Keys(files);
    std::sort(keys.begin(), keys.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, keys) << ctx;
  }
  // A path without the words lists normally in either build.
  Reconnect(TCloudOptions::BackupService());
  TCloudFilesRef files;
  Store->SetPath(c, "1-01-seg-melupdv", files);
  EXPECT_EQ(Store->GetPath(), "1-01-seg-melupdv/");
}

TEST_F(AzureStoreTest, CreateContainerLowerCasesAndIsQuietAboutAnExistingOne) {
  const std::string name = "Contrato" + test::UniqueName("X");
  const std::string lower = LowerCase(name);
  Created.push_back(lower);
  // The first call creates the container and the second finds it there. Both log the same info
  // line with the name as given, and only the return value differs.
  static const struct { bool Expected; } calls[] = {{true}, {false}};
  for (const auto& call : calls) {
    Log.Clear();
    EXPECT_EQ(Store->CreateContainer(name), call.Expected);
    auto lines = Log.Lines();
    ASSERT_EQ(lines.size(), 1u) << "call expecting " << call.Expected;
    EXPECT_EQ(lines[0].Msg, "Criando pasta: " + name);
    EXPECT_EQ(lines[0].Type, cltInfo);
  }
  TCloudFilesRef files;
  Store->LoadRootFiles(files);
  EXPECT_TRUE(files->ContainsKey(lower));
  EXPECT_FALSE(files->ContainsKey(name));

  // Any other failure is logged with the service's message.
  Log.Clear();
  // "a" is shorter than the three characters Azure allows for a container name, so the service
  // refuses it and one error line is logged.
  EXPECT_FALSE(Store->CreateContainer("a"));
  EXPECT_EQ(Log.Of(cltError).size(), 1u);
}

TEST_F(AzureStoreTest, DeleteContainerFolderOrFile) {
  const std::string c = NewContainer();
  const std::string gone = NewContainer();
  for (const char* b : {"a/1.zip", "a/b/2.zip", "ab.zip", "ab/3.zip", "f.zip"}) Put(c, b);

  const struct {
    TCloudFile File;
    bool Expected;
    std::vector<std::string> Lines;
  } cases[] = {
      {TCloudFile::Create("a", c, "", cftFolder, {}), true, {"Deleting Azure Virtual Folder: a"}},
      {TCloudFile::Create("f.zip", c, "", cftFile, {}), true, {"Deletando: f.zip"}},
      {TCloudFile::Create("f.zip", c, "", cftFile, {}),
       false,
       {"Deletando: f.zip", "The specified blob does not exist."}},
      {TCloudFile::Create(gone, "", "", cftContainer, {}), true, {"Deleting Azure Container: " + gone}},
      {TCloudFile::Create("$root", "", "", cftContainer, {}), false, {}},
      {TCloudFile::Create("", "", "", cftContainer, {}), false, {}},
      {TCloudFile::Create("z", "no-such-" + c, "", cftFolder, {}), false, {}},
  };
  for (const auto& cs : cases) {
    Log.Clear();
    const std::string ctx = cs.File.Container + "|" + cs.File.Path + cs.File.Name;
    EXPECT_EQ(Store->DeleteFile(cs.File), cs.Expected) << ctx;
    std::vector<std::string> lines;
    for (const auto& l : Log.Lines()) lines.push_back(l.Msg);
    EXPECT_EQ(lines, cs.Lines) << ctx;
  }
  TCloudFilesRef files;
  Store->ListFiles(c, "", true, files);
  EXPECT_EQ(Keys(files), (std::vector<std::string>{c + "/ab.zip", c + "/ab/3.zip"}));
  Store->LoadRootFiles(files);
  EXPECT_FALSE(files->ContainsKey(gone));
}

TEST_F(AzureStoreTest, UploadsGoBelowTheCurrentPathOrToTheRootContainer) {
  const std::string c = NewContainer();
  fs::create_directories(Dir / "d" / "sub");
  test::WriteBytes(Dir / "d" / "f1.txt", "1");
  test::WriteBytes(Dir / "d" / "sub" / "f2.txt", "2");
  test::WriteBytes(Dir / "single.txt", "s");
  const std::string parent = Dir.Path().string() + "/";
  const TLocalFile dir = TLocalFile::Create("d", parent, lftDirectory);
  const TLocalFile single = TLocalFile::Create("single.txt", parent + "single.txt", lftFile);

  // At the account level a directory is refused and nothing starts.
  TCloudFilesRef files;
  Store->LoadRootFiles(files);
  Log.Clear();
  // At account level there is no container to hold a directory, so nothing is queued.
  EXPECT_FALSE(Store->UploadFile(dir, ""));
  EXPECT_EQ(Store->Transfers().Size(), 0);
  static const struct {
    TLocalFile File;
  } refused[] = {
      {TLocalFile::Create("", "/tmp/x", lftFile)},
      {TLocalFile::Create("none.txt", "/nonexistent/none.txt", lftFile)},
      {TLocalFile::Create("/", "", lftDrive)},
  };
  for (const auto& r : refused) EXPECT_FALSE(Store->UploadFile(r.File, "")) << r.File.Name;
  EXPECT_TRUE(Log.Lines().empty());

  // A single file at the account level goes to "$root", which a fresh account may not have
  // yet (another test may make it first, or not).
  {
    TCloudResponseInfo made;
    // The result is ignored, because "$root" may already exist.
    Client().CreateContainer("$root", made);
  }
  const std::string rootName = test::UniqueName("single") + ".txt";
  RootBlobs.push_back(rootName);
  // A single file at account level keeps its own name as the blob name inside "$root".
  UploadAndWait(TLocalFile::Create(rootName, single.Path, lftFile));
  EXPECT_TRUE(Exists("$root", rootName));

  // Once in folder "p", a directory is uploaded as a tree below "p/" under its own name, and a
  // base prefix is put between the path and the file name.
  Store->SetPath(c, "p", files);
  UploadAndWait(dir);
  UploadAndWait(single, "base/");
  TCloudFilesRef all;
  Store->ListFiles(c, "", true, all);
  std::vector<std::string> keys = Keys(all);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{c + "/p/base/single.txt", c + "/p/d/f1.txt", c + "/p/d/sub/f2.txt"}));
  auto info = Log.Of(cltInfo);
  // Each blob of the directory upload logs one line with its full name, so the nested file shows
  // up here.
  EXPECT_NE(std::find(info.begin(), info.end(), "Enviando: p/d/sub/f2.txt"), info.end());
  EXPECT_EQ(Log.Of(cltError), std::vector<std::string>{});
}

TEST_F(AzureStoreTest, DownloadsMirrorTheCloudByteForByte) {
  const std::string c = NewContainer();
  // The fixed seed makes the 300000 bytes repeatable while still covering every byte value. The
  // name holds a blank, a non-ASCII letter, "+" and "%", which must survive the trip to the
  // service and back unchanged.
  std::string bytes(300000, '\0');
  std::mt19937 rng(42);
  for (auto& b : bytes) b = static_cast<char>(rng());
  const std::string odd = "my file ç+%.bin";
  test::WriteBytes(Dir / "src.bin", bytes);
  TCloudFilesRef files;
  Store->SetPath(c, "a", files);
  UploadAndWait(TLocalFile::Create(odd, (Dir / "src.bin").string(), lftFile));
  Put(c, "a/b/y.zip", "why");
  Put(c, "ab/z.zip", "zed");

  // A single file over an existing, longer local file.
  test::WriteBytes(Dir / "out" / odd, std::string(400000, 'L'));
  Store->SetPath(c, "a", files);
  ASSERT_TRUE(files->Find(odd));
  Log.Clear();
  EXPECT_TRUE(Store->DownloadFile(*files->Find(odd), (Dir / "out").string()));
  test::WaitForTransfers(*Conn);
  EXPECT_EQ(test::ReadBytes(Dir / "out" / odd), bytes);
  // A single file download logs one line with the blob's full name.
  EXPECT_EQ(Log.Of(cltInfo), (std::vector<std::string>{"Verificando: a/" + odd}));
  EXPECT_EQ(Log.Of(cltError), std::vector<std::string>{});

  // A container lands below its own name, a folder below its path.
  const struct {
    TCloudFile File;
    std::vector<std::pair<std::string, std::string>> Files;  // relative local path, content
    std::vector<std::string> Absent;
  } cases[] = {
      {TCloudFile::Create(c, "", "", cftContainer, {}),
       {{c + "/a/" + odd, bytes}, {c + "/a/b/y.zip", "why"}, {c + "/ab/z.zip", "zed"}},
       {}},
      {TCloudFile::Create("a", c, "", cftFolder, {}), {{"a/" + odd, bytes}, {"a/b/y.zip", "why"}}, {"ab"}},
  };
  for (const auto& cs : cases) {
    test::TTempDir target("zarvo-azure-dl");
    // The "r" folder does not exist yet, so the download must create it.
    EXPECT_TRUE(Store->DownloadFile(cs.File, (target.Path() / "r").string())) << cs.File.Name;
    test::WaitForTransfers(*Conn);
    for (const auto& [rel, content] : cs.Files)
      EXPECT_EQ(test::ReadBytes(target.Path() / "r" / rel), content) << cs.File.Name << " " << rel;
    for (const auto& rel : cs.Absent) EXPECT_FALSE(fs::exists(target.Path() / "r" / rel)) << rel;
  }
  EXPECT_EQ(Log.Of(cltError), std::vector<std::string>{});
}

TEST_F(AzureStoreTest, DownloadRefusesAFolderItCannotMakeAndUnsafeNames) {
  test::WriteBytes(Dir / "plain", "a file");
  Log.Clear();
  const std::string blocked = (Dir / "plain" / "sub").string();
  // "plain" is a file, so no folder can be made below it. The download fails before queuing
  // anything and logs the system error code with the path.
  EXPECT_FALSE(Store->DownloadFile(TCloudFile::Create("x", "c", "", cftFile, {}), blocked));
  EXPECT_EQ(Log.Of(cltError), (std::vector<std::string>{"Failed to make directories: 20 (" + blocked + ")"}));

  // Each name would resolve outside the target folder. Each is refused on its own with one error
  // line, and nothing is queued.
  static const char* unsafe[] = {"..", "../evil.txt", "/etc/evil.txt", "a/../../evil.txt"};
  for (const char* name : unsafe) {
    Log.Clear();
    EXPECT_FALSE(Store->DownloadFile(TCloudFile::Create(name, "c", "", cftFile, {}), (Dir / "in").string())) << name;
    EXPECT_EQ(Log.Of(cltError), (std::vector<std::string>{std::string("Refusing unsafe cloud name: ") + name}));
  }
  EXPECT_EQ(Store->Transfers().Size(), 0);
  EXPECT_FALSE(fs::exists(Dir / "evil.txt"));
}

TEST_F(AzureStoreTest, NamesFromTheCloudStayInsideTheTargetFolder) {
  const std::string c = NewContainer();
  // The service stores these names as given. Only "a/ok.txt" stays inside a target folder.
  for (const char* b : {"../evil.txt", "a/../../evil2.txt", "a/ok.txt"}) Put(c, b, "bad");
  const struct {
    TCloudFile File;
    std::vector<std::string> Errors;
    std::string Good;  // the safe file that still arrives, relative to the target
  } cases[] = {
      {TCloudFile::Create(c, "", "", cftContainer, {}),
       {"Refusing unsafe cloud name: " + c + "/../", "Refusing unsafe cloud name: " + c + "/a/../../"},
       c + "/a/ok.txt"},
      {TCloudFile::Create("a", c, "", cftFolder, {}), {"Refusing unsafe cloud name: a/../../"}, "a/ok.txt"},
  };
  // The target sits two levels below a temporary folder, so a name that climbs out would still be
  // caught by the count of files under the outer folder.
  for (const auto& cs : cases) {
    test::TTempDir outer("zarvo-azure-unsafe");
    const fs::path target = outer.Path() / "in" / "r";
    Log.Clear();
    // One unsafe name makes the whole download report false, yet the safe file still arrives. The
    // errors are sorted because transfers may finish in any order.
    EXPECT_FALSE(Store->DownloadFile(cs.File, target.string())) << cs.File.Name;
    test::WaitForTransfers(*Conn);
    auto errors = Log.Of(cltError);
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, cs.Errors) << cs.File.Name;
    EXPECT_TRUE(fs::exists(target / cs.Good)) << cs.Good;
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(outer.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << cs.File.Name;
  }
}

// The operations by full name that a staged upload uses: upload as, list, copy, delete.
TEST_F(AzureStoreTest, NamedOperationsCopyOntoExistingNamesAndListEveryLevel) {
  std::string c = NewContainer();
  // A piece of a local file, and bytes held in memory.
  test::WriteBytes(Dir / "piece", "old new bytes!");
  // The piece is 9 bytes from offset 4 of "old new bytes!", which is "new bytes". The second
  // upload takes its bytes from memory, with no file. An upload from a missing file is refused at
  // once, and the error check below shows it logs nothing.
  ASSERT_TRUE(Store->UploadAs({(Dir / "piece").string(), 4, 9, {}, {}}, c, ".stage/a/a/a.0001", "a/a.0001"));
  ASSERT_TRUE(Store->UploadAs({{}, 0, 0, "a.0001\r\n", {}}, c, ".stage/a/a/a.fmd", "a/a.fmd"));
  EXPECT_FALSE(Store->UploadAs({(Dir / "missing").string(), 0, 1, {}, {}}, c, ".stage/a/a/a.0002", "a/a.0002"));
  test::WaitForTransfers(*Conn);
  EXPECT_TRUE(Log.Of(cltError).empty()) << ::testing::PrintToString(Log.Of(cltError));
  // Blobs already at the final names make the later copy an overwrite.
  Put(c, "a/a.0001", "old bytes");
  Put(c, "a/a.0002", "old");

  // Only the two staged names come back, since the failed upload never created the third.
  auto names = Store->ListNames(c, ".stage/");
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{".stage/a/a/a.0001", ".stage/a/a/a.fmd"}));
  TCloudResponseInfo got;
  ASSERT_TRUE(Client().GetBlob(c, ".stage/a/a/a.fmd", Dir / "fmd", got));
  EXPECT_EQ(test::ReadBytes(Dir / "fmd"), "a.0001\r\n");
  ASSERT_TRUE(Store->CopyFile(c, ".stage/a/a/a.0001", "a/a.0001")) << ::testing::PrintToString(Log.Of(cltError));
  TCloudResponseInfo info;
  ASSERT_TRUE(Client().GetBlob(c, "a/a.0001", Dir / "got", info));
  // The copy replaced the old "old bytes" with the staged piece.
  EXPECT_EQ(test::ReadBytes(Dir / "got"), "new bytes");

  EXPECT_TRUE(Store->DeleteName(c, ".stage/a/a/a.0001"));
  EXPECT_FALSE(Exists(c, ".stage/a/a/a.0001"));
  EXPECT_EQ(*Store->ListNames(c, "a/"), (std::vector<std::string>{"a/a.0001", "a/a.0002"}));
  // A copy of what is not there fails and says so.
  EXPECT_FALSE(Store->CopyFile(c, "missing", "a/a.0003"));
  // Listing a missing container gives an empty result instead of an empty list.
  EXPECT_FALSE(Store->ListNames("no-such-container-" + c, ""));
}

// A digest worked out ahead goes with the piece instead of one made by the transfer: the store
// keeps a right one and refuses a wrong one.
TEST_F(AzureStoreTest, AnUploadCarriesTheDigestGivenAheadAndAWrongOneIsRefused) {
  // With UploadContentMd5 set, an upload sends a digest, which here is the one given with the
  // piece.
  TCloudOptions options;
  options.UploadContentMd5 = true;
  Reconnect(options);
  std::string c = NewContainer();
  test::WriteBytes(Dir / "archive", "0123456789");
  // The digest is taken over the same bytes as the piece, 5 bytes from offset 2, and then
  // Base64-encoded.
  const std::string right = Base64Encode(Md5BrutoDoTrecho(Dir / "archive", 2, 5));
  ASSERT_TRUE(Store->UploadAs({(Dir / "archive").string(), 2, 5, {}, right}, c, "a.0001", "a.0001"));
  test::WaitForTransfers(*Conn);
  EXPECT_TRUE(Log.Of(cltError).empty()) << ::testing::PrintToString(Log.Of(cltError));
  EXPECT_TRUE(Exists(c, "a.0001"));

  // UploadAs still returns true because it only queues the job. The service refuses the mismatched
  // digest, which shows up as one error line and a blob that was never stored.
  ASSERT_TRUE(Store->UploadAs({(Dir / "archive").string(), 2, 5, {}, ContentMD5("other")}, c, "a.0002", "a.0002"));
  test::WaitForTransfers(*Conn);
  EXPECT_EQ(Log.Of(cltError).size(), 1u) << ::testing::PrintToString(Log.Of(cltError));
  EXPECT_FALSE(Exists(c, "a.0002"));
}

}  // namespace
}  // namespace zarvo
