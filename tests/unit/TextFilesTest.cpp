/*
 * Exercises the file helpers a root program uses: whole-file writes with a fixed mode, whole-file
 * reads and size probes, and reads that refuse files another account could have planted or
 * changed. It also covers creating new files without following a link, and making folders whatever
 * the process umask is. Each test works inside its own TTempDir, so what one case leaves behind
 * never reaches another.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "platform/TextFiles.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// Returns the permission bits of p itself, including setuid, setgid and sticky; lstat makes a link
// report its own mode, not its target's.
unsigned Modo(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(TextFiles, AtomicWriteReplacesWholeFileWithItsOwnModeLeavesNoTemp) {
  test::TTempDir dir;
  auto f = dir / "a.txt";
  WriteFileAtomic(f, "first, longer content", kModoPublico);
  // A mode set on the old file (setuid included) never passes to the new one.
  ::chmod(f.c_str(), 06666);
  // The expected 0600 shows that the new file's mode comes from this call and not from the 06666
  // of the file it replaces.
  WriteFileAtomic(f, "second", kModoPrivado);
  EXPECT_EQ(ReadWholeFile(f), "second");
  EXPECT_EQ(Modo(f), 0600u);
  WriteFileAtomic(f, "third", kModoPublico);
  EXPECT_EQ(Modo(f), 0644u);
  // Exactly one entry is left in the folder, so no temporary file stays beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1);
}

TEST(TextFiles, FailuresRaiseAndLeaveNothing) {
  test::TTempDir dir;
  EXPECT_THROW(WriteFileAtomic(dir / "no" / "such" / "folder.txt", "x", kModoPublico), std::runtime_error);
  EXPECT_THROW(ReadWholeFile(dir / "absent"), std::runtime_error);
  EXPECT_EQ(FileSizeOrMinusOne(dir / "absent"), -1);
  // A folder has no file size here, so it answers -1 just as an absent path does.
  EXPECT_EQ(FileSizeOrMinusOne(dir.Path()), -1);
}

// What another account could put where a root program reads its configuration.
TEST(TextFiles, ATrustedFileIsRefusedUnlessItIsAPlainFileOfOurOwnThatOnlyWeMayWrite) {
  test::TTempDir dir;
  const fs::path segredo = dir / "segredo";
  test::WriteBytes(segredo, "senha=123");
  ::chmod(segredo.c_str(), 0600);
  // Each case plants something at a fresh path; Motivo is the text the refusal message must
  // contain.
  static const struct {
    const char* Nome;
    std::function<void(const fs::path&)> Planta;
    const char* Motivo;  // empty: accepted
  } casos[] = {
      {"a plain file", [](const fs::path& p) { test::WriteBytes(p, "ok"); }, ""},
      {"a link", [&](const fs::path& p) { fs::create_symlink(segredo, p); }, "link"},
      {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "não é um arquivo comum"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "não é um arquivo comum"},
      {"group-writable",
       [](const fs::path& p) {
         test::WriteBytes(p, "x");
         ::chmod(p.c_str(), 0664);
       },
       "modo 0664"},
      {"world-writable",
       [](const fs::path& p) {
         test::WriteBytes(p, "x");
         ::chmod(p.c_str(), 0646);
       },
       "modo 0646"},
      {"another owner",
       [](const fs::path& p) {
         test::WriteBytes(p, "x");
         // chown to uid 65534 only works as root; when it fails the file is removed, so the loop
         // below reports the case as skipped instead of testing a file the test owns.
         if (::chown(p.c_str(), 65534, 65534) != 0) fs::remove(p);
       },
       "outro usuário"},
  };
  int n = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Nome);
    const fs::path p = dir / ("f" + std::to_string(n++));
    c.Planta(p);
    // symlink_status makes a planted link count as present even though its target is not followed.
    if (!fs::exists(fs::symlink_status(p))) {
      std::cout << "[ SKIPPED  ] " << c.Nome << ": needs root\n";
      continue;
    }
    // A FIFO must not hold the reader: it answers at once, on a thread of its own here.
    auto leitura = std::async(std::launch::async, [&] {
      try {
        auto t = ReadTrustedFile(p);
        return std::string("accepted:") + (t ? *t : "");
      } catch (const EUntrustedFile& e) {
        return std::string("refused:") + e.what();
      }
    });
    ASSERT_EQ(leitura.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const std::string r = leitura.get();
    if (*c.Motivo == '\0') {
      EXPECT_EQ(r, "accepted:ok");
    } else {
      EXPECT_EQ(r.rfind("refused:", 0), 0u) << r;
      EXPECT_NE(r.find(c.Motivo), std::string::npos) << r;
      // The refusal must name the refused path, so a log shows which file it was.
      EXPECT_NE(r.find(p.string()), std::string::npos) << r;
      EXPECT_EQ(r.find("senha"), std::string::npos) << r;  // never the content
    }
  }
  // An absent file is no refusal: it yields an empty optional.
  EXPECT_FALSE(ReadTrustedFile(dir / "absent"));
}

// Each file a root program creates: a link planted at its name is left alone, its target too.
TEST(TextFiles, ANewFileNeverGoesThroughALinkPlantedAtItsName) {
  test::TTempDir dir;
  const fs::path alvo = dir / "alvo";
  test::WriteBytes(alvo, "intacto");
  const fs::path origem = dir / "origem";
  test::WriteBytes(origem, "copia");
  int in = ::open(origem.c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  fs::create_symlink(alvo, dir / "copia.part");
  // copia.part is a link to alvo, so a copy that followed it would overwrite alvo; the call must
  // throw instead.
  EXPECT_THROW(CopyDescriptorToNewFile(in, origem, dir / "copia.part", false), std::runtime_error);
  ::close(in);
  // CreateNewFile must refuse the same name; the close runs only if a descriptor came back.
  EXPECT_THROW(::close(CreateNewFile(dir / "copia.part", 0600)), std::runtime_error);
  EXPECT_TRUE(fs::is_symlink(dir / "copia.part"));
  EXPECT_EQ(test::ReadBytes(alvo), "intacto");

  // A copy made anew is private.
  in = ::open(origem.c_str(), O_RDONLY);
  CopyDescriptorToNewFile(in, origem, dir / "nova", false);
  ::close(in);
  EXPECT_EQ(test::ReadBytes(dir / "nova"), "copia");
  // The copy is 0600, not the mode of its source.
  EXPECT_EQ(Modo(dir / "nova"), 0600u);
}

// Under a daemon's UMask=0077 the folders it makes still let another account pass; folders
// that were there keep their mode.
TEST(TextFiles, FoldersMadeCanBePassedThroughWhateverTheUmask) {
  // Existing and File set up the folder before the call; Modes lists the paths to check
  // afterwards, each with the mode it must have.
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
  // Sets umask 077 for the whole test and restores the old value on scope exit, even when an
  // ASSERT returns early.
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
    // A regular file on the path, at its end or in the middle, must be reported through ec.
    EXPECT_EQ(!ec, c.Ok) << c.Make << ": " << ec.message();
    for (const auto& [name, mode] : c.Modes) {
      struct stat st {};
      ASSERT_EQ(::stat((dir / name).c_str(), &st), 0) << c.Make << " " << name;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.Make << " " << name;
      // 0755 on folders made under umask 077 shows the umask does not reach them; "kept" stays
      // 0700 because a folder that was already there is not changed.
      EXPECT_EQ(st.st_mode & 07777, mode) << c.Make << " " << name;
    }
  }
}

}  // namespace
}  // namespace zarvo
