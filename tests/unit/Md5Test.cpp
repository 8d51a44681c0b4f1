#include <gtest/gtest.h>

#include "common/Digests.h"
#include "common/Md5.h"
#include "common/Text.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

TEST(HashArquivo, ChangesOnlyWhenTheBytesChange) {
  test::TTempDir dir;
  auto f = dir / "ZarvoBackup.ini";
  test::WriteBytes(f, "[TFrmPrincipal]\r\nHora=10:00:00\r\n");
  std::string h1 = HashArquivo(f);
  EXPECT_EQ(h1, Md5Hex("[TFrmPrincipal]\r\nHora=10:00:00\r\n"));
  test::WriteBytes(f, "[TFrmPrincipal]\r\nHora=10:00:00\r\n");  // rewritten, same bytes
  EXPECT_EQ(HashArquivo(f), h1);
  test::WriteBytes(f, "[TFrmPrincipal]\r\nHora=10:00:01\r\n");
  EXPECT_NE(HashArquivo(f), h1);
  EXPECT_EQ(Md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(HashArquivo, MissingFileRaises) {
  test::TTempDir dir;
  EXPECT_THROW(HashArquivo(dir / "none.ini"), std::runtime_error);
}

// A piece's digest read from its archive equals the digest of the piece's own bytes.
TEST(Md5BrutoDoTrecho, ARangeOfAFileHasTheDigestOfItsBytes) {
  test::TTempDir dir;
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>((i * 7919) % 251);
  test::WriteBytes(dir / "a.zip", bytes);
  static const struct {
    uint64_t Offset, Size;
  } cases[] = {{0, 200000}, {0, 0}, {65536, 65536}, {1, 65537}, {199999, 1}, {131072, 68928}};
  for (const auto& c : cases)
    EXPECT_EQ(HexLower(Md5BrutoDoTrecho(dir / "a.zip", c.Offset, c.Size)), LowerCase(Md5Hex(bytes.substr(c.Offset, c.Size))))
        << c.Offset << "+" << c.Size;
  // A range past the end is refused, not digested short.
  EXPECT_THROW(Md5BrutoDoTrecho(dir / "a.zip", 199999, 2), std::runtime_error);
  EXPECT_THROW(Md5BrutoDoTrecho(dir / "none.zip", 0, 1), std::runtime_error);

  // What the per-block call throws ends the digest there: a stop is not held up by a large file.
  int blocos = 0;
  struct EAbandona {};
  EXPECT_THROW(Md5BrutoDoTrecho(dir / "a.zip", 0, 200000,
                                [&] {
                                  if (++blocos == 2) throw EAbandona{};
                                }),
               EAbandona);
  EXPECT_EQ(blocos, 2);
  blocos = 0;
  Md5BrutoDoTrecho(dir / "a.zip", 0, 200000, [&] { ++blocos; });
  EXPECT_EQ(blocos, 4);  // 64 KiB blocks
}

}  // namespace
}  // namespace zarvo
