// An archive entry beyond 4 GiB (Zip64), packed on every core and read back by other tools and
// by the restore's own extraction. Slow: 4 GiB go through the compressor and three times
// through an inflater.
#include <gtest/gtest.h>

#include "common/Zip.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

TEST(ParallelPackingSlow, AnEntryLargerThan4GiBIsReadBackWholeByOtherTools) {
  test::TTempDir dir;
  const auto big = dir / "1-01-seg-grande.fbk";
  const uint64_t size = (4ull << 30) + 12345;
  test::WriteBytes(big, "");
  std::filesystem::resize_file(big, size);  // sparse: zeros that take no room
  TZipWriter w(dir / "g.zip");
  w.AddFile(big, "1-01-seg-grande.fbk", {{2026, 12, 14, 22, 0, 4}, true, 6});
  w.Commit();
  std::filesystem::remove(big);
  const std::string q = "'" + (dir / "g.zip").string() + "'";
  EXPECT_EQ(std::system(("unzip -tqq " + q + " >/dev/null").c_str()), 0);
  // Python's zipfile checks the CRC once the entry is read to its end.
  test::WriteBytes(dir / "check.py",
                   "import sys, zipfile\n"
                   "z = zipfile.ZipFile(sys.argv[1]); i = z.getinfo('1-01-seg-grande.fbk'); f = z.open(i); n = 0\n"
                   "for b in iter(lambda: f.read(1 << 22), b''):\n"
                   "    n += len(b)\n"
                   "    if b.count(0) != len(b): sys.exit(2)\n"
                   "sys.exit(0 if n == i.file_size == int(sys.argv[2]) and i.flag_bits & 0x800 else 1)\n");
  EXPECT_EQ(
      std::system(("/usr/bin/python3 '" + (dir / "check.py").string() + "' " + q + " " + std::to_string(size)).c_str()),
      0);
  // The restore's extraction: the listing's size, then the whole file (its CRC is checked).
  auto entries = ListZip(dir / "g.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Size, size);
  EXPECT_EQ(entries[0].Time, (TZipTime{2026, 12, 14, 22, 0, 4}));
  ExtractZipEntry(dir / "g.zip", "1-01-seg-grande.fbk", big);
  EXPECT_EQ(std::filesystem::file_size(big), size);
}

}  // namespace
}  // namespace zarvo
