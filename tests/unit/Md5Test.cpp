#include <gtest/gtest.h>

#include "common/Md5.h"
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

}  // namespace
}  // namespace zarvo
