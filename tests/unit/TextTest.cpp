/*
 * Table-driven checks of the text helpers: width and byte cutting that keep UTF-8 sequences whole,
 * strict integer parsing with a default, trimming, a digit mask, file-name parts, and line
 * splitting and CRLF joining.
 */
#include <gtest/gtest.h>

#include "common/Text.h"

namespace zarvo {
namespace {

TEST(Text, CutToWidthCountsCharactersNotBytes) {
  static const struct {
    const char* In;
    size_t Width;
    const char* Out;
  } cases[] = {
      {"abcdef", 3, "abc"}, {"ab", 3, "ab"}, {"açãoX", 4, "ação"},  // multi-byte characters are never split
      {"", 1, ""},          {"abc", 0, ""},
  };
  // "açãoX" cut to width 4 gives four characters but six bytes, since ç and ã take two bytes each
  // in UTF-8.
  for (const auto& c : cases) EXPECT_EQ(CutToWidth(c.In, c.Width), c.Out) << c.In << " / " << c.Width;
}

TEST(Text, CutToBytesNeverSplitsASequence) {
  // ç is two bytes, so a 2-byte limit would split it; the whole sequence is dropped instead,
  // leaving "a".
  EXPECT_EQ(CutToBytes("aç", 2), "a");
  EXPECT_EQ(CutToBytes("aç", 3), "aç");
  EXPECT_EQ(CutToBytes("abc", 10), "abc");
}

TEST(Text, ParseIntAcceptsOnlyWholeDecimalNumbers) {
  static const struct {
    const char* In;
    int Def;
    int Out;
  } cases[] = {
      {"7", 1, 7},  {"0", 1, 0},  {"-3", 1, -3}, {"+4", 1, 4},         {"", 1, 1},   {"x", 1, 1},
      {"7a", 1, 1}, {"=5", 1, 1}, {"$10", 1, 1}, {"2147483648", 1, 1}, {" 7", 1, 1}, {"2147483647", 1, 2147483647},
  };
  // Anything other than an optional sign followed by digits returns Def, including a leading blank
  // and 2147483648, one past the int maximum.
  for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.In, c.Def), c.Out) << '"' << c.In << '"';
}

TEST(Text, TrimDropsBlanksAndControlCharacters) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(Trim("   "), "");
}

TEST(Text, EditMaskLaysDigitsIntoNinePositions) {
  // The seven digits fill the 9s in order and the dots are copied, so 1900301 becomes 19.003.01.
  EXPECT_EQ(FormatMaskText("99.999.99;0", "1900301"), "19.003.01");
  EXPECT_EQ(FormatMaskText("99.999", "14001"), "14.001");
}

TEST(Text, PathPartsChangeOnlyTheFileName) {
  static const struct {
    const char* Path;
    const char* Name;
    const char* Fmd;
    const char* Lower;
  } cases[] = {
      {"/srv/Bkp.1/1-01-Seg-LOJA.zip", "1-01-Seg-LOJA.zip", "/srv/Bkp.1/1-01-Seg-LOJA.fmd",
       "/srv/Bkp.1/1-01-seg-loja.zip"},
      {"/srv/Bkp.1/SEMEXT", "SEMEXT", "/srv/Bkp.1/SEMEXT.fmd", "/srv/Bkp.1/semext"},
      {"A.ZIP", "A.ZIP", "A.fmd", "a.zip"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileName(c.Path), c.Name) << c.Path;
    EXPECT_EQ(ChangeFileExt(c.Path, ".fmd"), c.Fmd) << c.Path;
    EXPECT_EQ(LowerFileName(c.Path), c.Lower) << c.Path;
  }
}

TEST(Text, SplitLinesHandlesEveryLineEnd) {
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // A final line end adds no empty last line, but an empty line between two line ends is kept.
  EXPECT_EQ(SplitLines("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(JoinCrLf({"a", "b"}), "a\r\nb\r\n");
}

}  // namespace
}  // namespace zarvo
