#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/TextFiles.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

TEST(TextFiles, AtomicWriteReplacesWholeFileKeepsModeLeavesNoTemp) {
  test::TTempDir dir;
  auto f = dir / "a.txt";
  WriteFileAtomic(f, "first, longer content");
  ::chmod(f.c_str(), 0640);
  WriteFileAtomic(f, "second");
  EXPECT_EQ(ReadWholeFile(f), "second");
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(TextFiles, FailuresRaiseAndLeaveNothing) {
  test::TTempDir dir;
  EXPECT_THROW(WriteFileAtomic(dir / "no" / "such" / "folder.txt", "x"), std::runtime_error);
  EXPECT_THROW(ReadWholeFile(dir / "absent"), std::runtime_error);
  EXPECT_EQ(FileSizeOrMinusOne(dir / "absent"), -1);
  EXPECT_EQ(FileSizeOrMinusOne(dir.Path()), -1);
}

// Under a daemon's UMask=0077 the folders it makes still let another account pass; folders
// that were there keep their mode.
TEST(TextFiles, FoldersMadeCanBePassedThroughWhateverTheUmask) {
  static const struct {
    const char* Make;
    const char* Existing;  // a folder made first with mode 0700, or ""
    const char* File;      // a regular file made first, or ""
    bool Ok;
    std::vector<std::pair<const char*, unsigned>> Modes;
  } cases[] = {
      {"a/b/c", "", "", true, {{"a", 0755}, {"a/b", 0755}, {"a/b/c", 0755}}},
      {"kept/x/", "kept", "", true, {{"kept", 0700}, {"kept/x", 0755}}},
      {"kept", "kept", "", true, {{"kept", 0700}}},
      {"file/x", "", "file", false, {}},
      {"file", "", "file", false, {}},
  };
  struct TUmask {
    mode_t Old = ::umask(077);
    ~TUmask() { ::umask(Old); }
  } umask077;
  for (const auto& c : cases) {
    test::TTempDir dir;
    if (*c.Existing) {
      ASSERT_EQ(::mkdir((dir / c.Existing).c_str(), 0700), 0);
    }
    if (*c.File) test::WriteBytes(dir / c.File, "x");
    std::error_code ec;
    CreateTraversableFolders(dir / c.Make, ec);
    EXPECT_EQ(!ec, c.Ok) << c.Make << ": " << ec.message();
    for (const auto& [name, mode] : c.Modes) {
      struct stat st {};
      ASSERT_EQ(::stat((dir / name).c_str(), &st), 0) << c.Make << " " << name;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.Make << " " << name;
      EXPECT_EQ(st.st_mode & 07777, mode) << c.Make << " " << name;
    }
  }
}

}  // namespace
}  // namespace zarvo
