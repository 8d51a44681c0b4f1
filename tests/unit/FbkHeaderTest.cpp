// The first bytes of a backup file, as the server writes them: what they say of the page size,
// the page buffers and read-only, and that anything else is not taken for them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "firebird/FbkHeader.h"

namespace zarvo {
namespace {

using TAttributes = std::vector<std::pair<int, std::string>>;

// Encodes v as four bytes, lowest first, the way the header's integers are stored: Integer(8192)
// gives 00 20 00 00.
std::string Integer(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Builds one record: the kind byte, then for each attribute its code byte, a single length byte
// and the value, closed by a zero byte; with one length byte, each value must stay under 256
// bytes.
std::string Record(int kind, const TAttributes& attributes) {
  std::string s(1, static_cast<char>(kind));
  for (const auto& [a, v] : attributes) {
    s += static_cast<char>(a);
    s += static_cast<char>(v.size());
    s += v;
  }
  return s + '\0';
}

// The layout of a backup made by the server here: the backup program's record, the physical
// record, then the database's record and the rest.
std::string Fbk(const TAttributes& physical, uint32_t format = 10) {
  // Only the format and the physical record vary between callers; the other three records are
  // fixed, so each case changes just what it is about.
  return Record(0, {{2, Integer(format)},
                    {4, Integer(1)},
                    {6, Integer(262144)},
                    {7, "/var/lib/loja/LOJA.FDB"},
                    {1, "Mon Dec 14 01:33:22 2026"}}) +
         Record(14, physical) + Record(1, {{7, "SQL$364"}, {11, "WIN1252"}}) + Record(2, {{1, "RDB$1"}});
}

// Attribute 5 carries the page size and 13 the buffers, as the expected 8192 and 3000 show; the
// other attributes are there to be passed over.
const TAttributes kPhysical8k = {{14, Integer(3)}, {5, Integer(8192)}, {8, Integer(20000)}, {12, Integer(1)},
                                 {13, Integer(3000)}, {1, "/var/lib/loja/LOJA.FDB"}};

TEST(FbkHeader, ReadsThePageSizeTheBuffersAndReadOnly) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::optional<TFbkHeader> Expected;
  };
  // Lacks attribute 13, so PageBuffers must read 0.
  const TAttributes noBuffers = {{14, Integer(3)}, {5, Integer(8192)}, {12, Integer(1)}, {1, "/x/L.FDB"}};
  // Formats 10 and 11 are read and 5 is refused; the record cases change one kind at a time (0 to
  // 1 first, 14 to 2 second, 1 to 5 third), so each position is checked on its own.
  const std::vector<TCase> cases = {
      {"buffers set", Fbk(kPhysical8k), TFbkHeader{8192, 3000, false}},
      {"no buffers: the server's default", Fbk(noBuffers), TFbkHeader{8192, 0, false}},
      {"16 KiB pages", Fbk({{5, Integer(16384)}}), TFbkHeader{16384, 0, false}},
      {"read-only", Fbk({{5, Integer(8192)}, {12, Integer(1)}, {15, Integer(1)}}), TFbkHeader{8192, 0, true}},
      {"a later format", Fbk(kPhysical8k, 11), TFbkHeader{8192, 3000, false}},
      {"a format before the physical record", Fbk(kPhysical8k, 5), std::nullopt},
      {"no page size", Fbk({{13, Integer(3000)}}), std::nullopt},
      {"a page size that is no power of two", Fbk({{5, Integer(3000)}}), std::nullopt},
      {"a page size of the wrong length", Fbk({{5, std::string("\x00\x20", 2)}}), std::nullopt},
      {"another first record", "\x01" + Fbk(kPhysical8k).substr(1), std::nullopt},
      {"another second record", Record(0, {{2, Integer(10)}}) + Record(2, kPhysical8k) + Record(1, {}),
       std::nullopt},
      {"no database record after it", Record(0, {{2, Integer(10)}}) + Record(14, kPhysical8k) + Record(5, {}),
       std::nullopt},
      {"zeros", std::string(4096, '\0'), std::nullopt},
      {"text", std::string(4096, 'z'), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = ReadFbkHeader(c.Bytes);
    // ASSERT ends the test on a mismatch, so c.Expected is dereferenced below only when both sides
    // hold a header.
    ASSERT_EQ(r.has_value(), c.Expected.has_value()) << c.Name;
    if (r) {
      EXPECT_EQ(r->PageSize, c.Expected->PageSize) << c.Name;
      EXPECT_EQ(r->PageBuffers, c.Expected->PageBuffers) << c.Name;
      EXPECT_EQ(r->ReadOnly, c.Expected->ReadOnly) << c.Name;
    }
  }
}

TEST(FbkHeader, AHeaderCutAnywhereIsNotRead) {
  const std::string whole = Fbk(kPhysical8k);
  // find gives the start of the database record; adding 1 keeps its kind byte, which is the
  // shortest prefix the reader accepts, since it must see which record follows the physical one.
  const size_t databaseRecord = whole.find(Record(1, {{7, "SQL$364"}, {11, "WIN1252"}})) + 1;
  // Every shorter prefix, the empty one included, must be refused rather than read in part.
  for (size_t n = 0; n < databaseRecord; ++n) EXPECT_FALSE(ReadFbkHeader(whole.substr(0, n))) << n << " bytes";
  EXPECT_TRUE(ReadFbkHeader(whole.substr(0, databaseRecord)));
}

TEST(FbkHeader, TheRestoreCacheIsUsedOnlyWhenLargerThanTheDatabasesOwn) {
  constexpr uint64_t k128MiB = 128ull * 1024 * 1024;
  struct TCase {
    TFbkHeader Header;
    uint64_t Cache;
    uint32_t Expected;
  };
  // Traced: 128 MiB / 8192 gives 16384 buffers and / 4096 gives 32768; 16384-byte pages give 8192,
  // above the database's 3000, but 16384 does not beat 20000, so 0 means keep its own; 16 MiB
  // gives 2048, not above the default; 1024-byte pages count as 4096; a zero page size yields 0.
  for (const auto& c : std::vector<TCase>{{{8192, 0}, k128MiB, 16384},
                                          {{4096, 0}, k128MiB, 32768},
                                          {{16384, 3000}, k128MiB, 8192},
                                          {{8192, 20000}, k128MiB, 0},         // the database's own is larger
                                          {{8192, 0}, 16ull * 1024 * 1024, 0},  // no more than the default
                                          {{8192, 0, true}, k128MiB, 0},        // read-only: no change after
                                          {{1024, 0}, k128MiB, 32768},          // restored as 4 KiB pages
                                          {{0, 0}, k128MiB, 0}}) {
    EXPECT_EQ(RestorePageBuffers(c.Header, c.Cache), c.Expected)
        << c.Header.PageSize << "/" << c.Header.PageBuffers << "/" << c.Cache;
  }
  // The computed restore cache must be positive and never above 128 MiB.
  const uint64_t cache = RestoreCacheBytes();
  EXPECT_GT(cache, 0u);
  EXPECT_LE(cache, k128MiB);
}

}  // namespace
}  // namespace zarvo
