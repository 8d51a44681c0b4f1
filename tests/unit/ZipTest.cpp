/*
 * Tests the zip writer and readers end to end. TZipWriter builds an archive from files or bytes,
 * and the archive only appears on Commit. ListZip reports the entries, ReadZipEntry returns one
 * entry in memory, and ExtractZipEntry writes one to a file. Beyond round trips, the tests check
 * several failure cases: earlier archives survive, no partial output is left, outputs are private
 * and never written through planted links, and oversized or truncated entries are refused. They
 * also check that unzip and Python's zipfile read the parallel packer's output.
 */
#include <gtest/gtest.h>

#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ParallelDeflate.h"
#include "common/Zip.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

TEST(Zip, EntriesRoundTripWithMethodTimeAndNameFlag) {
  test::TTempDir dir;
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  test::WriteBytes(dir / "1-07-seg-loja.fbk", big);
  TZipWriter w(dir / "a.zip");
  // The options' bool sets the 0x800 general-purpose flag: off for this entry and on for the next,
  // as the listing checks below confirm.
  w.AddFile(dir / "1-07-seg-loja.fbk", "1-07-seg-loja.fbk", {{2026, 3, 4, 5, 6, 8}, false, 6});
  w.AddBytes("{\"a\":1}\r\n", "mMaloteBusiness.json", {{2026, 12, 31, 23, 59, 58}, true, 6});
  w.Commit();

  auto entries = ListZip(dir / "a.zip");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Name, "1-07-seg-loja.fbk");
  // 8 is the Deflate method in the zip format.
  EXPECT_EQ(entries[0].Method, 8);
  EXPECT_EQ(entries[0].Flag & 0x800, 0);
  EXPECT_EQ(entries[0].Size, big.size());
  EXPECT_EQ(entries[0].Time, (TZipTime{2026, 3, 4, 5, 6, 8}));
  EXPECT_EQ(entries[1].Flag & 0x800, 0x800);
  EXPECT_EQ(entries[1].Time, (TZipTime{2026, 12, 31, 23, 59, 58}));
  EXPECT_EQ(ReadZipEntry(dir / "a.zip", "1-07-seg-loja.fbk"), big);
  EXPECT_EQ(ReadZipEntry(dir / "a.zip", "mMaloteBusiness.json"), "{\"a\":1}\r\n");
  ExtractZipEntry(dir / "a.zip", "1-07-seg-loja.fbk", dir / "out.fbk");
  EXPECT_EQ(test::ReadBytes(dir / "out.fbk"), big);
  EXPECT_THROW(ReadZipEntry(dir / "a.zip", "missing"), std::runtime_error);
}

TEST(Zip, AFailedPackingLeavesThePreviousArchiveAndNoTemporaryFile) {
  test::TTempDir dir;
  test::WriteBytes(dir / "b.zip", "last week's archive");
  {
    TZipWriter w(dir / "b.zip");
    // The writer is then destroyed without Commit after the failed add.
    EXPECT_THROW(w.AddFile(dir / "missing.fbk", "missing.fbk", {}), std::runtime_error);
  }
  EXPECT_EQ(test::ReadBytes(dir / "b.zip"), "last week's archive");
  // Exactly one directory entry: b.zip with its old content, and no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// Permission bits only, read with lstat so that a link itself is inspected, not its target.
unsigned Modo(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Archives and extracted backups hold whole databases: private, and never written through a
// name another account could have planted.
TEST(Zip, ArchivesAndExtractionsArePrivateAndNeverFollowAPlantedLink) {
  test::TTempDir dir;
  test::WriteBytes(dir / "alvo", "intacto");
  {
    TZipWriter z(dir / "a.zip");
    z.AddBytes("conteudo", "a.fbk", {});
    z.Commit();
  }
  EXPECT_EQ(Modo(dir / "a.zip"), 0600u);
  // Links are planted at names the test expects extraction and the next packing to use for
  // temporary files; both must still succeed and leave alvo unchanged.
  std::filesystem::create_symlink(dir / "alvo", dir / "a.fbk.part");
  std::filesystem::create_symlink(dir / "alvo", dir / ("b.zip.tmp" + std::to_string(::getpid())));
  ExtractZipEntry(dir / "a.zip", "a.fbk", dir / "a.fbk");
  EXPECT_EQ(test::ReadBytes(dir / "a.fbk"), "conteudo");
  EXPECT_EQ(Modo(dir / "a.fbk"), 0600u);
  {
    TZipWriter z(dir / "b.zip");
    z.AddBytes("x", "b.fbk", {});
    z.Commit();
  }
  EXPECT_EQ(test::ReadBytes(dir / "alvo"), "intacto");
}

// A zip bomb: an entry that yields more than it declares, or declares more than the disk has.
TEST(Zip, AnEntryBeyondItsDeclaredSizeOrTheFreeSpaceIsRefusedAndLeavesNothing) {
  test::TTempDir dir;
  {
    TZipWriter z(dir / "bomba.zip");
    z.AddBytes(std::string(1 << 20, '\0'), "bomba.fbk", {});
    z.Commit();
  }
  // The central directory claims 1000 bytes for an entry of 1 MiB.
  std::string bytes = test::ReadBytes(dir / "bomba.zip");
  size_t central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  // The four little-endian bytes at offset 24 of the central directory header hold the
  // uncompressed size; E8 03 00 00 sets it to 1000.
  const char mil[4] = {static_cast<char>(0xE8), 0x03, 0, 0};
  bytes.replace(central + 24, 4, mil, 4);
  test::WriteBytes(dir / "bomba.zip", bytes);
  EXPECT_THROW(ExtractZipEntry(dir / "bomba.zip", "bomba.fbk", dir / "bomba.fbk"), std::runtime_error);
  // Only bomba.zip remains, so the refused extraction left no partial output.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

  // Mounting a tmpfs needs root, so the free-space half of the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "a small tmpfs needs root";
  test::TTempDir pequena;
  ASSERT_EQ(::mount("tmpfs", pequena.Path().c_str(), "tmpfs", 0, "size=1m"), 0);
  // Detaches the mount on every exit path, including failed assertions.
  struct TDesmonta {
    std::filesystem::path P;
    ~TDesmonta() { ::umount2(P.c_str(), MNT_DETACH); }
  } desmonta{pequena.Path()};
  {
    TZipWriter z(dir / "grande.zip");
    z.AddBytes(std::string(4 << 20, '\0'), "grande.fbk", {});
    z.Commit();
  }
  try {
    ExtractZipEntry(dir / "grande.zip", "grande.fbk", pequena / "grande.fbk");
    ADD_FAILURE() << "extracted";
  } catch (const std::runtime_error& e) {
    // The error must report insufficient space, and the small filesystem must stay empty.
    EXPECT_NE(std::string(e.what()).find("Espaço insuficiente"), std::string::npos) << e.what();
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pequena.Path()), {}), 0);
}

TEST(Zip, CorruptArchivesRaise) {
  test::TTempDir dir;
  TZipWriter w(dir / "c.zip");
  std::string data(100000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * i * 31 + i / 7) % 253);
  w.AddBytes(data, "x.txt", {});
  w.Commit();
  std::string bytes = test::ReadBytes(dir / "c.zip");
  bytes[bytes.size() / 2] ^= 0x55;  // inside the compressed data
  test::WriteBytes(dir / "c.zip", bytes);
  EXPECT_THROW(ReadZipEntry(dir / "c.zip", "x.txt"), std::runtime_error);
  test::WriteBytes(dir / "d.zip", "not a zip");
  EXPECT_THROW(ListZip(dir / "d.zip"), std::runtime_error);
}

// Entries that expand far beyond their compressed bytes, around the reader's 1 MiB buffers: the
// inflater still owes output when its input is used up.
TEST(Zip, HighlyCompressibleEntriesAroundTheBufferSizeReadBackWhole) {
  test::TTempDir dir;
  for (size_t size :
       {size_t{1} << 20, (size_t{2} << 20) + 1, (size_t{3} << 20) - 7, size_t{5} << 20, (size_t{9} << 20) + 3}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    // One 'z' every 4099 bytes among zeros, so the compressed entry is tiny next to its size.
    for (size_t i = 0; i < size; i += 4099) data[i] = 'z';
    {
      TZipWriter w(dir / "z.zip");
      w.AddBytes(data, "z.fbk", {});
      w.Commit();
    }
    EXPECT_TRUE(ReadZipEntry(dir / "z.zip", "z.fbk") == data);
    // Cut inside the compressed data: refused, never a short file.
    std::string bytes = test::ReadBytes(dir / "z.zip");
    auto entries = ListZip(dir / "z.zip");
    ASSERT_EQ(entries.size(), 1u);
    // Keeps the 30-byte local header, the 5-byte name and half the compressed data, then adds the
    // last 200 bytes of the archive.
    std::string cut = bytes.substr(0, 30 + 5 + entries[0].CompressedSize / 2) + bytes.substr(bytes.size() - 200);
    test::WriteBytes(dir / "cut.zip", cut);
    EXPECT_THROW(ExtractZipEntry(dir / "cut.zip", "z.fbk", dir / "out.fbk"), std::runtime_error);
    // A refused extraction must not leave the output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.fbk"));
  }
}

// What other tools make of an archive: unzip's test and Python's zipfile (which checks the CRC).
void ExpectOthersRead(const std::filesystem::path& archive, const std::filesystem::path& original,
                      const std::string& entry) {
  std::string q = "'" + archive.string() + "'";
  // unzip -tqq tests the archive quietly, and its exit status must be 0.
  EXPECT_EQ(std::system(("unzip -tqq " + q + " >/dev/null").c_str()), 0) << archive;
  // The script compares MD5 digests of the entry and the original file, both read in 1 MiB chunks,
  // and requires the 0x800 flag and method 8.
  std::string py =
      "import sys, zipfile, hashlib\n"
      "z = zipfile.ZipFile(sys.argv[1]); i = z.getinfo(sys.argv[3])\n"
      "h = hashlib.md5(); f = z.open(i)\n"
      "for b in iter(lambda: f.read(1 << 20), b''): h.update(b)\n"
      "g = hashlib.md5(); o = open(sys.argv[2], 'rb')\n"
      "for b in iter(lambda: o.read(1 << 20), b''): g.update(b)\n"
      "sys.exit(0 if h.digest() == g.digest() and i.flag_bits & 0x800 and i.compress_type == 8 else 1)\n";
  test::WriteBytes(archive.parent_path() / "check.py", py);
  EXPECT_EQ(std::system(("/usr/bin/python3 '" + (archive.parent_path() / "check.py").string() + "' " + q + " '" +
                         original.string() + "' '" + entry + "'")
                            .c_str()),
            0)
      << archive;
}

// The backup archive is packed on every core: still one standard Deflate entry.
TEST(ParallelPacking, EveryShapeOfInputMakesAStandardEntry) {
  std::mt19937 rng(7);
  // Three blocks plus a remainder of random bytes, which Deflate cannot shrink.
  std::string aleatorio(3 * kDeflateBlock + 12345, '\0');
  for (auto& c : aleatorio) c = static_cast<char>(rng());
  std::string repetido;
  while (repetido.size() < 5 * kDeflateBlock) repetido += "CAIXA;VENDA;ESTOQUE;0001234;";
  static const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"random", aleatorio},
      {"compressible", repetido},
      {"empty", ""},
      {"one byte", "x"},
      {"just over one block", std::string(kDeflateBlock + 1, 'a')},
      {"exactly two blocks", aleatorio.substr(0, 2 * kDeflateBlock)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempDir dir;
    test::WriteBytes(dir / "1-01-seg-loja.fbk", c.Bytes);
    TZipWriter w(dir / "a.zip");
    w.AddFile(dir / "1-01-seg-loja.fbk", "1-01-seg-loja.fbk", {{2026, 12, 14, 22, 0, 4}, true, 6});
    w.Commit();
    auto entries = ListZip(dir / "a.zip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Method, 8);
    EXPECT_EQ(entries[0].Flag & 0x800, 0x800);
    EXPECT_EQ(entries[0].Time, (TZipTime{2026, 12, 14, 22, 0, 4}));
    EXPECT_EQ(entries[0].Size, c.Bytes.size());
    EXPECT_TRUE(ReadZipEntry(dir / "a.zip", "1-01-seg-loja.fbk") == c.Bytes);
    // Every input shape must also be read back intact by the other tools.
    ExpectOthersRead(dir / "a.zip", dir / "1-01-seg-loja.fbk", "1-01-seg-loja.fbk");
  }
}

}  // namespace
}  // namespace zarvo
