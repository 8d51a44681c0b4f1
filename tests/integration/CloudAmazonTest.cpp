// The Amazon store against the s3rver emulator: buckets, folder listings, uploads with
// blanks in the name, downloads and deletion.
#include <gtest/gtest.h>

#include <filesystem>

#include "cloud/AmazonPopulator.h"
#include "cloud/CloudOptions.h"
#include "common/Text.h"
#include "integration/CloudTestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

class AmazonStoreTest : public ::testing::Test {
 protected:
  // Each test builds its own settings, connection, store and temporary folder, and the store's log
  // goes to a recorder so the tests can compare the exact lines it wrote.
  void SetUp() override { Store->SetLogger(Log.Logger()); }
  // The wait comes first so that no upload still running can add an object after the bucket has
  // been emptied. Each bucket is emptied object by object before DeleteBucket, because S3 does not
  // delete a bucket that still holds objects. Failures here are ignored.
  void TearDown() override {
    test::WaitForTransfers(*Conn);
    TCloudResponseInfo info;
    for (const auto& b : Created) {
      if (auto listing = Client().GetBucket(b, {}, info))
        for (const auto& o : listing->Objects) Client().DeleteObject(b, o.Key, info);
      Client().DeleteBucket(b);
    }
  }
  TS3Client& Client() { return Store->Service(); }
  // EXPECT_TRUE is used because gtest's ASSERT macros cannot be used in a function that returns a
  // value. The name is recorded in Created even when creation fails, so TearDown still tries to
  // remove it.
  std::string NewBucket() {
    std::string name = test::UniqueName("b");
    TCloudResponseInfo info;
    EXPECT_TRUE(Client().CreateBucket(name, info)) << info.StatusMessage;
    Created.push_back(name);
    return name;
  }
  // ASSERT_TRUE here leaves only Put, not the calling test, so a failed upload shows up as this
  // failure and later mismatches in the test.
  void Put(const std::string& bucket, const std::string& key, const std::string& content = "x") {
    TCloudResponseInfo info;
    ASSERT_TRUE(Client().UploadObject(bucket, key, content, info)) << key << ": " << info.StatusMessage;
  }
  // Reads the bucket straight from the service, in listing order, bypassing the store; a failed
  // listing gives an empty list.
  std::vector<std::string> Keys(const std::string& bucket) {
    TCloudResponseInfo info;
    std::vector<std::string> keys;
    if (auto listing = Client().GetBucket(bucket, {}, info))
      for (const auto& o : listing->Objects) keys.push_back(o.Key);
    return keys;
  }
  // Gives the dictionary's keys in its own iteration order, so comparisons with it check order as
  // well as content.
  static std::vector<std::string> KeysOf(const TCloudFilesRef& files) {
    std::vector<std::string> keys;
    for (const auto& [k, f] : *files) keys.push_back(k);
    return keys;
  }

  test::TCloudTestSettings Cfg;
  // Members are built in declaration order, so Conn exists before Store is made from its
  // connection, and Store is destroyed before Conn. The cast assumes Cfg.Amazon gives an Amazon
  // connection.
  std::unique_ptr<TCloudConnection> Conn = Cfg.Amazon();
  test::TLogRecorder Log;
  test::TTempDir Dir{"zarvo-s3"};
  std::vector<std::string> Created;
  std::unique_ptr<TAmazonPopulator> Store =
      std::make_unique<TAmazonPopulator>(static_cast<TAmazonConnectionInfo&>(Conn->Connection()));
};

// The name is mixed case, but the bucket is expected under its lower-case form, while the log line
// keeps the name as given.
TEST_F(AmazonStoreTest, BucketsAndFolderListings) {
  const std::string name = "MyBkt" + test::UniqueName("X");
  const std::string bucket = LowerCase(name);
  Created.push_back(bucket);
  EXPECT_TRUE(Store->CreateContainer(name));
  EXPECT_EQ(Log.Of(cltInfo), (std::vector<std::string>{"Creating Amazon Bucket: " + name}));
  const std::string other = NewBucket();
  // The "$folder$" key does not appear in either listing below, so such a marker object is not
  // shown as a file.
  for (const char* k : {"x/1.zip", "x/y/2.zip", "x/old_$folder$", "top.zip"}) Put(bucket, k);

  TCloudFilesRef files;
  Store->LoadRootFiles(files);
  for (const auto& b : {bucket, other}) {
    const TCloudFile* f = files->Find(b);
    ASSERT_NE(f, nullptr) << b;
    EXPECT_EQ(f->FileType, cftBucket) << b;
    EXPECT_EQ(f->Container, "") << b;
  }

  const struct {
    const char* Path;
    const char* StoredPath;
    std::vector<std::tuple<std::string, TCloudFileType, std::string>> Expected;  // key, type, Path
  } cases[] = {
      {"x", "x/", {{"y", cftFolder, "x/"}, {"1.zip", cftFile, "x/"}}},
      {"", "", {{"x", cftFolder, ""}, {"top.zip", cftFile, ""}}},
  };
  for (const auto& cs : cases) {
    // In both cases folders come ahead of files in the dictionary, and every entry carries the
    // bucket as Container and the stored path as Path.
    Store->SetPath(bucket, cs.Path, files);
    EXPECT_EQ(Store->GetPath(), cs.StoredPath);
    std::vector<std::string> keys;
    for (const auto& [k, t, p] : cs.Expected) {
      keys.push_back(k);
      const TCloudFile* f = files->Find(k);
      ASSERT_NE(f, nullptr) << cs.Path << " " << k;
      EXPECT_EQ(f->FileType, t) << cs.Path << " " << k;
      EXPECT_EQ(f->Path, p) << cs.Path << " " << k;
      EXPECT_EQ(f->Container, bucket) << cs.Path << " " << k;
    }
    EXPECT_EQ(KeysOf(files), keys) << cs.Path;
  }

  // A recursive listing keys each object by bucket plus full key, and its Path keeps the folder
  // part with a trailing slash, as in "x/y/".
  Store->ListFiles(bucket, "", true, files);
  EXPECT_EQ(KeysOf(files), (std::vector<std::string>{bucket + "/top.zip", bucket + "/x/1.zip", bucket + "/x/y/2.zip"}));
  EXPECT_EQ(files->Find(bucket + "/x/y/2.zip")->Path, "x/y/");

  // Every page of a long listing, in order.
  Client().SetPageSize(2);
  // With two keys per page, the five objects take three pages, and the listing must join all of
  // them in key order.
  for (int i = 0; i < 5; ++i) Put(other, "k" + std::to_string(i));
  Store->SetPath(other, "", files);
  EXPECT_EQ(KeysOf(files), (std::vector<std::string>{"k0", "k1", "k2", "k3", "k4"}));
  EXPECT_EQ(Log.Of(cltError), std::vector<std::string>{});
}

TEST_F(AmazonStoreTest, UploadNeedsABucketAndReplacesBlanks) {
  const std::string bucket = NewBucket();
  test::WriteBytes(Dir / "my backup.zip", "payload");
  const std::string dir = Dir.Path().string() + "/";
  const TLocalFile file = TLocalFile::Create("my backup.zip", dir, lftFile);

  // Before SetPath there is no current bucket, so the upload is refused without starting a
  // transfer or writing a log line.
  EXPECT_FALSE(Store->UploadFile(file, ""));  // no bucket yet
  EXPECT_EQ(Store->Transfers().Size(), 0);
  EXPECT_TRUE(Log.Lines().empty());

  TCloudFilesRef files;
  Store->SetPath(bucket, "p", files);
  // A local file that does not exist is refused at once.
  EXPECT_FALSE(Store->UploadFile(TLocalFile::Create("none.zip", dir, lftFile), ""));
  EXPECT_TRUE(Store->UploadFile(file, ""));
  test::WaitForTransfers(*Conn);
  // The blank in the local name becomes an underscore, and the key is placed below the current
  // path "p/".
  EXPECT_EQ(Keys(bucket), (std::vector<std::string>{"p/my_backup.zip"}));
  EXPECT_EQ(Log.Of(cltInfo), (std::vector<std::string>{"Uploading File to Amazon. From: " + dir +
                                                       "my backup.zip, To: p/my_backup.zip"}));

  // Downloaded over a longer local file, byte-exact.
  Store->SetPath(bucket, "p", files);
  ASSERT_TRUE(files->Find("my_backup.zip"));
  // The old local file is longer than the payload, so the download must truncate it for the bytes
  // to match exactly.
  test::WriteBytes(Dir / "out" / "my_backup.zip", "much longer old content");
  Log.Clear();
  EXPECT_TRUE(Store->DownloadFile(*files->Find("my_backup.zip"), (Dir / "out").string()));
  test::WaitForTransfers(*Conn);
  EXPECT_EQ(test::ReadBytes(Dir / "out" / "my_backup.zip"), "payload");
  EXPECT_EQ(Log.Of(cltInfo), (std::vector<std::string>{"Downloading Amazon From: p/my_backup.zip, to: " +
                                                       (Dir / "out").string() + "/my_backup.zip"}));
  EXPECT_EQ(Log.Of(cltError), std::vector<std::string>{});
}

TEST_F(AmazonStoreTest, DownloadsMirrorBucketsAndFolders) {
  const std::string bucket = NewBucket();
  // Each object's content is its own key, so a file read back shows which object it came from.
  for (const char* k : {"x/1.zip", "x/y/2.zip", "xa.zip"}) Put(bucket, k, k);
  const struct {
    TCloudFile File;
    std::vector<std::pair<std::string, std::string>> Files;  // relative local path, content (= key)
    std::vector<std::string> Absent;
  } cases[] = {
      {TCloudFile::Create(bucket, "", "", cftBucket, {}),
       {{bucket + "/x/1.zip", "x/1.zip"}, {bucket + "/x/y/2.zip", "x/y/2.zip"}, {bucket + "/xa.zip", "xa.zip"}},
       {}},
      {TCloudFile::Create("x", bucket, "", cftFolder, {}),
       {{"x/1.zip", "x/1.zip"}, {"x/y/2.zip", "x/y/2.zip"}},
       {"xa.zip"}},
  };
  for (const auto& cs : cases) {
    test::TTempDir target("zarvo-s3-dl");
    EXPECT_TRUE(Store->DownloadFile(cs.File, target.Path().string()));
    test::WaitForTransfers(*Conn);
    for (const auto& [rel, content] : cs.Files) EXPECT_EQ(test::ReadBytes(target.Path() / rel), content) << rel;
    for (const auto& rel : cs.Absent) EXPECT_FALSE(fs::exists(target.Path() / rel)) << rel;
  }
  EXPECT_EQ(Log.Of(cltError), std::vector<std::string>{});
}

TEST_F(AmazonStoreTest, DeleteBucketFolderOrObject) {
  const std::string bucket = NewBucket();
  const std::string empty = NewBucket();
  // The cases run in order against the same bucket: the folder delete removes both keys under
  // "x/", and a file delete removes one object. A folder in a missing bucket still logs before
  // failing. An empty bucket can be deleted. The cftContainer type gets no Amazon handling, so it
  // fails silently.
  for (const char* k : {"x/1.zip", "x/y/2.zip", "xa.zip", "f.zip"}) Put(bucket, k);
  const struct {
    TCloudFile File;
    bool Expected;
    std::vector<std::string> Lines;
  } cases[] = {
      {TCloudFile::Create("x", bucket, "", cftFolder, {}), true, {"Deleting Amazon Virtual Folder: x"}},
      {TCloudFile::Create("f.zip", bucket, "", cftFile, {}), true, {"Deleting Amazon Object: f.zip"}},
      {TCloudFile::Create("z", "no-such-" + bucket, "", cftFolder, {}), false, {"Deleting Amazon Virtual Folder: z"}},
      {TCloudFile::Create(empty, "", "", cftBucket, {}), true, {"Deleting Amazon Bucket: " + empty}},
      {TCloudFile::Create(bucket, "", "", cftContainer, {}), false, {}},
  };
  for (const auto& cs : cases) {
    Log.Clear();
    EXPECT_EQ(Store->DeleteFile(cs.File), cs.Expected) << cs.File.Name;
    std::vector<std::string> lines;
    for (const auto& l : Log.Lines()) lines.push_back(l.Msg);
    EXPECT_EQ(lines, cs.Lines) << cs.File.Name;
  }
  // After the cases only "xa.zip" is left, which shows that the folder delete matched "x/" and not
  // the bare prefix "x".
  EXPECT_EQ(Keys(bucket), (std::vector<std::string>{"xa.zip"}));
  TCloudFilesRef files;
  Store->LoadRootFiles(files);
  EXPECT_FALSE(files->ContainsKey(empty));
}

}  // namespace
}  // namespace zarvo
