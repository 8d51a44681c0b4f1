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

}  // namespace
}  // namespace zarvo
