// The cloud layer's pure parts: type names, path rules, the directory scan, the stream read,
// the modification-time parse, the content digest and the file dictionary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cloud/AmazonPopulator.h"
#include "cloud/AzurePopulator.h"
#include "cloud/CloudPopulator.h"
#include "cloud/CloudResponseInfo.h"
#include "common/Base64.h"
#include "common/Digests.h"
#include "platform/Settings.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

// Only "amazon", in any case, selects Amazon; every other text, "s3" and the empty string
// included, falls back to Azure.
TEST(CloudModel, CloudTypeFromString) {
  static const struct {
    const char* Text;
    TCloudConnectionType Expected;
  } cases[] = {
      {"AMAZON", cctAmazon}, {"amazon", cctAmazon}, {"Azure", cctAzure},
      {"azure", cctAzure},   {"s3", cctAzure},      {"", cctAzure},
  };
  for (const auto& c : cases) EXPECT_EQ(CloudTypeFromString(c.Text), c.Expected) << c.Text;
}

// Exactly one leading slash is dropped and a trailing slash is added: "//a" gives "/a/", while "/"
// and "" both give "".
TEST(CloudModel, PathNormalisation) {
  static const struct {
    const char* Path;
    const char* Expected;
  } cases[] = {
      {"backups", "backups/"}, {"daily", "daily/"}, {"/a/b", "a/b/"}, {"/", ""}, {"", ""}, {"a/", "a/"}, {"//a", "/a/"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseCloudPath(c.Path), c.Expected) << c.Path;
}

// Only a whole ".." component is refused, so "..x" and "a/..b/c" are accepted. The empty name and
// "." pass as relative paths but are refused as file names. Absolute paths are refused.
TEST(CloudModel, SafeCloudNames) {
  static const struct {
    const char* Path;
    bool Relative, FileName;
  } cases[] = {
      {"x.zip", true, true},   {"a/b/", true, true},   {"", true, false},           {".", true, false},
      {"..", false, false},    {"../x", false, false}, {"a/../../x", false, false}, {"/etc/passwd", false, false},
      {"a/..b/c", true, true}, {"..x", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSafeCloudRelativePath(c.Path), c.Relative) << c.Path;
    EXPECT_EQ(IsSafeCloudFileName(c.Path), c.FileName) << c.Path;
  }
  // An embedded NUL is refused, and the error text shows it as \0 rather than cutting the name
  // there.
  EXPECT_FALSE(IsSafeCloudRelativePath(std::string("a\0b", 3)));
  EXPECT_EQ(UnsafeCloudNameText(std::string("a\0b", 3)), "Refusing unsafe cloud name: a\\0b");
}

// KeepDollar leaves $ unescaped, as in $root. Whole "." and ".." components become %2E so the
// server cannot collapse them, while "..z" stays as it is. '+' and each UTF-8 byte of a non-ASCII
// letter are percent-encoded.
TEST(CloudModel, RequestPathsKeepNamesIntact) {
  static const struct {
    const char* Path;
    bool KeepDollar;
    const char* Expected;
  } cases[] = {
      {"$root/a b.zip", true, "$root/a%20b.zip"},     {"$root/a b.zip", false, "%24root/a%20b.zip"},
      {"../x/./y/..z", true, "%2E%2E/x/%2E/y/..z"},   {"a/b/", true, "a/b/"},
      {"ação+1.zip", true, "a%C3%A7%C3%A3o%2B1.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeCloudPath(c.Path, c.KeepDollar), c.Expected) << c.Path;
}

// The tree has one file at the top, one in a subfolder, and .git and $RECYCLE.BIN folders that the
// expected lists show are skipped.
class CollectLocalFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(Dir / "root" / ".git");
    fs::create_directories(Dir / "root" / "$RECYCLE.BIN");
    fs::create_directories(Dir / "root" / "old");
    test::WriteBytes(Dir / "root" / "a.zip", "a");
    test::WriteBytes(Dir / "root" / ".git" / "config", "g");
    test::WriteBytes(Dir / "root" / "$RECYCLE.BIN" / "gone.zip", "r");
    test::WriteBytes(Dir / "root" / "old" / "b.zip", "b");
  }
  test::TTempDir Dir{"zarvo-cloud-scan"};
};

// Without recursion, the files come first and then the subfolders as entries; with recursion, each
// subfolder is replaced by its files, whose Path ends in the subfolder's name.
TEST_F(CollectLocalFilesTest, FilesFirstThenFoldersOrTheirContent) {
  const std::string parent = Dir.Path().string() + "/";
  const std::string root = parent + "root/";
  static const struct {
    bool Recursive;
    std::vector<TLocalFile> Expected;
  } cases[] = {
      {false, {{root, "a.zip", lftFile}, {root, "old", lftDirectory}}},
      {true, {{root, "a.zip", lftFile}, {root + "old/", "b.zip", lftFile}}},
  };
  for (const auto& c : cases) {
    std::vector<TLocalFile> list;
    CollectLocalFiles(TLocalFile::Create("root", parent, lftDirectory), list, c.Recursive);
    ASSERT_EQ(list.size(), c.Expected.size()) << "recursive " << c.Recursive;
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].Name, c.Expected[i].Name) << "recursive " << c.Recursive << " item " << i;
      EXPECT_EQ(list[i].Path, c.Expected[i].Path) << "recursive " << c.Recursive << " item " << i;
      EXPECT_EQ(list[i].FileType, c.Expected[i].FileType) << "recursive " << c.Recursive << " item " << i;
    }
  }
}

// A file or a missing folder adds nothing. A drive is scanned at its name as given, and its
// entries are appended after what the list already holds: x, a.zip and old make 3.
TEST_F(CollectLocalFilesTest, OnlyFoldersAndDrivesAreScanned) {
  const std::string parent = Dir.Path().string() + "/";
  std::vector<TLocalFile> list;
  CollectLocalFiles(TLocalFile::Create("a.zip", parent + "root/", lftFile), list, true);
  EXPECT_TRUE(list.empty());
  CollectLocalFiles(TLocalFile::Create("missing", parent, lftDirectory), list, true);
  EXPECT_TRUE(list.empty());
  // A drive is its name (the mount point) and appends to what the list holds.
  list.push_back(TLocalFile::Create("x", "", lftFile));
  CollectLocalFiles(TLocalFile::Create(parent + "root", "", lftDrive), list, false);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list.front().Name, "x");
}

// A null stream gives an empty string, and a stream left at offset 3 is still read from its first
// byte, embedded NUL and 0xFF included.
TEST(CloudModel, StreamToBytesReadsFromTheStart) {
  EXPECT_EQ(StreamToBytes(nullptr), "");
  std::stringstream empty;
  EXPECT_EQ(StreamToBytes(&empty), "");
  std::string bytes("a\0b\xff", 4);
  std::stringstream s(bytes);
  s.seekg(3);
  EXPECT_EQ(StreamToBytes(&s), bytes);
}

// Each case is the GMT time minus 180 minutes, across a year end and across 29 February 2024.
TEST(CloudModel, ModificationTimeShiftsByMinus180Minutes) {
  static const struct {
    std::vector<std::string> Properties;
    TLocalTime Expected;
  } cases[] = {
      {{"Last-Modified=Mon, 01 Jan 2024 02:30:00 GMT"}, {2023, 12, 31, 23, 30, 0, 0}},
      {{"Content-Length=3", "Last-Modified=Wed, 09 Dec 2026 15:08:05 GMT"}, {2026, 12, 9, 12, 8, 5, 0}},
      {{"Last-Modified=Thu, 01 Mar 2024 01:00:00 GMT"}, {2024, 2, 29, 22, 0, 0, 0}},
      // The last such line wins.
      {{"Last-Modified=Mon, 01 Jan 2024 02:30:00 GMT", "Last-Modified=Sat, 15 Jun 2024 10:00:59 GMT"},
       {2024, 6, 15, 7, 0, 59, 0}},
  };
  for (const auto& c : cases) {
    TLocalTime t = ToLocal(AzureModificationTime(c.Properties, CloudZeroDateTime()));
    const std::string ctx = c.Properties.back();
    EXPECT_EQ(t.Year, c.Expected.Year) << ctx;
    EXPECT_EQ(t.Month, c.Expected.Month) << ctx;
    EXPECT_EQ(t.Day, c.Expected.Day) << ctx;
    EXPECT_EQ(t.Hour, c.Expected.Hour) << ctx;
    EXPECT_EQ(t.Minute, c.Expected.Minute) << ctx;
    EXPECT_EQ(t.Second, c.Expected.Second) << ctx;
  }
}

// Without a Last-Modified line the previous value comes back unchanged; a month name, a day out of
// range, a one-digit hour or an empty value throws std::invalid_argument.
TEST(CloudModel, ModificationTimeKeepsThePreviousValueOrRejectsAMalformedOne) {
  TTimePoint previous = FromLocal(2020, 5, 6, 7, 8, 9);
  EXPECT_EQ(AzureModificationTime({"Content-Length=3"}, previous), previous);
  EXPECT_EQ(AzureModificationTime({}, previous), previous);
  static const char* malformed[] = {
      "Last-Modified=Mon, 01 Foo 2024 02:30:00 GMT",
      "Last-Modified=Mon, 32 Jan 2024 02:30:00 GMT",
      "Last-Modified=Mon, 01 Jan 2024 2:30:00 GMT",
      "Last-Modified=",
  };
  for (const char* m : malformed) EXPECT_THROW(AzureModificationTime({m}, previous), std::invalid_argument) << m;
}

// The zero date is 30 December 1899 at midnight.
TEST(CloudModel, ZeroDateTimeIsTheLastDayOf1899) {
  TLocalTime t = ToLocal(CloudZeroDateTime());
  EXPECT_EQ(t.Year, 1899);
  EXPECT_EQ(t.Month, 12);
  EXPECT_EQ(t.Day, 30);
  EXPECT_EQ(t.Hour, 0);
  EXPECT_EQ(t.Minute, 0);
}

TEST(CloudModel, Digests) {
  // The Content-MD5 form: the 16-byte MD5 digest in Base64.
  EXPECT_EQ(ContentMD5("abc"), "kAFQmDzST7DWlj99KOF/cg==");
  EXPECT_EQ(ContentMD5(""), "1B2M2Y8AsgTpgAmY7PhCfg==");
  static const char* texts[] = {"", "a", "ab", "abc", "abcd"};
  for (const char* t : texts) EXPECT_EQ(Base64Decode(Base64Encode(t)), t) << t;
  // Input whose length is not a multiple of four is refused.
  EXPECT_THROW(Base64Decode("abc"), std::invalid_argument);
}

// Keys come back in insertion order. A second Add under an existing key returns false and keeps
// the first entry, so "b" is still a folder. Keys are case-sensitive. ResetCloudFiles empties the
// dictionary it already holds rather than making a new one.
TEST(CloudModel, DictionaryKeepsOrderAndRefusesASecondEntryUnderAKey) {
  TCloudFilesRef files;
  ResetCloudFiles(files);
  ASSERT_TRUE(files);
  const auto* created = files.get();
  EXPECT_TRUE(files->Add("b", TCloudFile::Create("b", "c", "", cftFolder, {})));
  EXPECT_TRUE(files->Add("a", TCloudFile::Create("a", "c", "", cftFile, {})));
  EXPECT_FALSE(files->Add("b", TCloudFile::Create("b", "c", "", cftFile, {})));
  std::vector<std::string> keys;
  for (const auto& [k, f] : *files) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(files->Find("b")->FileType, cftFolder);
  EXPECT_EQ(files->Find("B"), nullptr);
  ResetCloudFiles(files);
  EXPECT_EQ(files.get(), created);
  EXPECT_EQ(files->Count(), 0u);
}

// A null connection gives no populator. Each type gives a populator with no logger, path or
// container; only Azure gives a TAzurePopulator, and Log without a logger is simply dropped.
TEST(CloudModel, CreatePopulatorFollowsTheConnectionType) {
  TSettings settings(test::SourceDir() / "packaging" / "ZarvoSettings.ini");
  EXPECT_EQ(CreatePopulator(nullptr), nullptr);
  static const struct {
    const char* Type;
    TCloudConnectionType Expected;
  } cases[] = {{"azure", cctAzure}, {"Amazon", cctAmazon}};
  for (const auto& c : cases) {
    TCloudConnection conn("zarvobackupcloud", settings.CloudAccountName(), settings.CloudAccountKey(),
                          CloudTypeFromString(c.Type));
    EXPECT_EQ(conn.Connection().Protocol, "https") << c.Type;
    auto p = CreatePopulator(&conn);
    ASSERT_TRUE(p) << c.Type;
    EXPECT_EQ(p->CloudType(), c.Expected) << c.Type;
    EXPECT_EQ(p->ConnectionId(), "zarvobackupcloud") << c.Type;
    EXPECT_EQ(p->Logger(), nullptr) << c.Type;
    EXPECT_EQ(p->GetPath(), "") << c.Type;
    EXPECT_EQ(p->GetContainer(), "") << c.Type;
    EXPECT_EQ(c.Expected == cctAzure, dynamic_cast<TAzurePopulator*>(p.get()) != nullptr) << c.Type;
    p->Log("dropped without a logger", cltInfo);
  }
}

// Without an endpoint the account name forms the Azure host; a given endpoint is used with its
// trailing slash removed.
TEST(CloudModel, DefaultEndpoints) {
  TSettings settings(test::SourceDir() / "packaging" / "ZarvoSettings.ini");
  TCloudConnection conn("x", "acct", settings.CloudAccountKey(), cctAzure);
  EXPECT_EQ(static_cast<TAzureConnectionInfo&>(conn.Connection()).BlobEndpoint(), "https://acct.blob.core.windows.net");
  TCloudConnection custom("x", "acct", settings.CloudAccountKey(), cctAzure,
                          {"http://127.0.0.1:10000/acct/", "", "us-east-1", ""});
  EXPECT_EQ(static_cast<TAzureConnectionInfo&>(custom.Connection()).BlobEndpoint(), "http://127.0.0.1:10000/acct");
}

// A logger with a null hook ignores what it is given, so only the first line is recorded.
TEST(CloudModel, LoggerCallsItsHookOnly) {
  std::vector<std::pair<std::string, TCloudLoggerType>> lines;
  TCloudLogger logger([&](const std::string& m, TCloudLoggerType t) { lines.emplace_back(m, t); });
  logger.Log("one", cltError);
  TCloudLogger none(nullptr);
  none.Log("two", cltInfo);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, "one");
  EXPECT_EQ(lines[0].second, cltError);
  EXPECT_STREQ(CloudLoggerTypeName(cltInfo), "INFO");
  EXPECT_STREQ(CloudLoggerTypeName(cltError), "ERROR");
}

}  // namespace
}  // namespace zarvo
