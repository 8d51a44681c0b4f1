/*
 * Tests TZipEntryInflater, which receives a zip archive in arbitrary pieces through Feed and ends
 * with Finish. It calls a header callback with the entry's header and passes inflated bytes to an
 * output callback. It must throw std::runtime_error on damaged, truncated or non-zip input.
 */
#include <gtest/gtest.h>

#include "common/Zip.h"
#include "common/ZipEntryInflater.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

// An archive of one entry holding bytes, packed at level (0: stored).
std::string Archive(const test::TTempDir& dir, const std::string& bytes, int level, const std::string& name = "a.fbk") {
  TZipWriter w(dir / "a.zip");
  // The options are a timestamp, the name flag turned off, and the compression level.
  w.AddBytes(bytes, name, {{2026, 1, 2, 3, 4, 6}, false, level});
  w.Commit();
  return test::ReadBytes(dir / "a.zip");
}

// Deterministic letters a to g from a 32-bit linear congruential sequence that wraps on overflow.
std::string Content(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 7;
  for (auto& c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>((x >> 16) % 7 + 'a');
  }
  return s;
}

// Fed in pieces of step bytes, as downloads arrive.
std::string Inflate(const std::string& zip, size_t step, std::string* name = nullptr) {
  std::string out;
  TZipEntryInflater z([&](const char* d, size_t n) { out.append(d, n); },
                      [&](const TZipEntryHeader& h) {
                        if (name) *name = h.Name;
                      });
  // substr clamps the last piece, so every byte is fed even when the size is not a multiple of
  // step.
  for (size_t at = 0; at < zip.size(); at += step) z.Feed(std::string_view(zip).substr(at, step));
  z.Finish();
  return out;
}

TEST(ZipEntryInflater, GivesTheEntryWhateverTheArrivalSizes) {
  test::TTempDir dir;
  const std::string content = Content(3 * 1024 * 1024 + 5);
  for (int level : {6, 0}) {
    SCOPED_TRACE(level);
    const std::string zip = Archive(dir, content, level, "1-01-seg-loja.fbk");
    // 4 MiB is larger than the whole archive, so it arrives in one piece; a step of 7 splits
    // headers and data across calls.
    for (size_t step : {size_t{1} << 22, size_t{65536}, size_t{7}}) {
      std::string name;
      EXPECT_TRUE(Inflate(zip, step, &name) == content) << step;
      EXPECT_EQ(name, "1-01-seg-loja.fbk");
    }
  }
}

TEST(ZipEntryInflater, RefusesADamagedOrShortArchive) {
  test::TTempDir dir;
  const std::string content = Content(200000);
  for (int level : {6, 0}) {
    SCOPED_TRACE(level);
    const std::string zip = Archive(dir, content, level);
    // A byte changed in the data: refused by the inflater or by the CRC.
    std::string damaged = zip;
    // Flips one bit in the middle of the archive, inside the entry data.
    damaged[zip.size() / 2] ^= 0x20;
    EXPECT_THROW(Inflate(damaged, 4096), std::runtime_error);
    // Cut short anywhere, also just before the central directory.
    EXPECT_THROW(Inflate(zip.substr(0, zip.size() / 2), 4096), std::runtime_error);
    EXPECT_THROW(Inflate(zip.substr(0, 20), 4096), std::runtime_error);
  }
  // Not an archive at all.
  EXPECT_THROW(Inflate(std::string(4096, 'z'), 100), std::runtime_error);
}

TEST(ZipEntryInflater, TheHeaderCheckRefusesBeforeAnyContent) {
  test::TTempDir dir;
  const std::string zip = Archive(dir, Content(1000), 6, "../x.fbk");
  size_t produced = 0;
  TZipEntryInflater z([&](const char*, size_t n) { produced += n; },
                      [](const TZipEntryHeader& h) { throw std::runtime_error("refused " + h.Name); });
  EXPECT_THROW(z.Feed(zip), std::runtime_error);
  // Zero bytes produced shows that the header callback runs before any data is passed on.
  EXPECT_EQ(produced, 0u);
}

}  // namespace
}  // namespace zarvo
