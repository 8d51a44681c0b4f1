// A restore over a live database on the real server: only a complete restore replaces it, the old
// one kept beside it; every failure (a bad backup, a full disk, a stop, someone attached) leaves
// the old database with all its rows and no restore file behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <thread>
#include <map>

#include "firebird/FbQuery.h"
#include "firebird/FbRestauracaoSegura.h"
#include "platform/StopRequest.h"
#include "support/FirebirdPeer.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using TContagens = std::map<std::string, int>;

std::string Local(const fs::path& p) { return test::FbServer() + ":" + p.string(); }

// The Firebird 3 server here sometimes dies when a restore hits a full disk (its guardian starts
// it again within a second or two): what the test asks of the server afterwards waits for it.
TContagens ContagensAgora(const fs::path& banco);

template <typename F>
auto ComServidor(F&& f) {
  for (int tentativa = 0;; ++tentativa) {
    try {
      return f();
    } catch (const EFirebird&) {
      if (tentativa >= 30) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
}

// The rows of every table of the database's own.
TContagens Contagens(const fs::path& banco) {
  return ComServidor([&] { return ContagensAgora(banco); });
}

TContagens ContagensAgora(const fs::path& banco) { return test::ContagensDasTabelas(Local(banco)); }

// A folder for the database: a small tmpfs of its own when asked (root only).
class TPastaDoBanco {
 public:
  TPastaDoBanco(const std::string& nome, uint64_t tmpfs) : FPasta(nome) {
    if (tmpfs) {
      std::string opcoes = "size=" + std::to_string(tmpfs) + ",mode=1777";
      if (::mount("tmpfs", FPasta.Path().c_str(), "tmpfs", 0, opcoes.c_str()) != 0)
        throw std::runtime_error("cannot mount a tmpfs");
      FMontada = true;
    }
  }
  ~TPastaDoBanco() {
    if (FMontada) ::umount2(FPasta.Path().c_str(), MNT_DETACH);
  }
  const fs::path& Path() const { return FPasta.Path(); }

 private:
  test::TFbWritableDir FPasta;
  bool FMontada = false;
};

class RestauracaoSegura : public ::testing::Test {
 protected:
  static inline std::unique_ptr<test::TFbWritableDir> FBackups;
  static inline TContagens FNovo;  // the backup's content
  static void SetUpTestSuite() {
    FBackups = std::make_unique<test::TFbWritableDir>("restauracao-segura");
    test::TFbFixtureDatabase origem("dirorav", "DIRORAV.FDB");
    TFbServices(test::FbServer(), "SYSDBA", test::FbPassword())
        .Backup(origem.Path().string(), (*FBackups / "bom.fbk").string(), {});
    FNovo = Contagens(origem.Path());
    const fs::path curto = *FBackups / "curto.fbk";
    fs::copy_file(*FBackups / "bom.fbk", curto);
    fs::resize_file(curto, fs::file_size(curto) * 3 / 5);
    std::ofstream(*FBackups / "corrupto.fbk", std::ios::binary) << std::string(65536, 'z');
    for (const char* f : {"bom.fbk", "curto.fbk", "corrupto.fbk"})
      fs::permissions(*FBackups / f, fs::perms::others_read, fs::perm_options::add);
  }
  static void TearDownTestSuite() { FBackups.reset(); }
  void TearDown() override { ClearStopRequest(); }

  // The shop's database: a table of its own with rows the backup does not have.
  static void CriaBanco(const fs::path& banco, int linhas = 3264) {
    ComServidor([&] {
      CreateDatabase(Local(banco), "SYSDBA", test::FbPassword());
      return 0;
    });
    TFbConnection c;
    test::ComoSysdba(c, Local(banco));
    c.Open();
    for (const std::string& sql :
         {std::string("create table VELHO (ID integer not null primary key, NOME varchar(40))"),
          "insert into VELHO select row_number() over (), 'linha ' || a.RDB$RELATION_NAME from RDB$RELATIONS a "
          "cross join RDB$RELATIONS b cross join RDB$RELATIONS c rows " +
              std::to_string(linhas)}) {
      TFbQuery q(c);
      q.SetSQL(sql);
      q.ExecSQL();
    }
  }
  static TRestauracaoSegura Restauracao(const fs::path& banco) {
    return TRestauracaoSegura(test::FbServer(), test::FbPassword(), banco);
  }
};

TEST_F(RestauracaoSegura, AGoodRestoreReplacesTheDatabaseAndKeepsTheOldOneOneGeneration) {
  TPastaDoBanco pasta("boa", 0);
  const fs::path banco = pasta.Path() / "LOJA.FDB";
  CriaBanco(banco);
  const TContagens velho = Contagens(banco);
  std::vector<std::string> linhas;
  // The backup in a folder only root may enter: the server reads it through the service.
  test::TTempDir privada("restauracao-privada");
  ::chmod(privada.Path().c_str(), 0700);
  fs::copy_file(*FBackups / "bom.fbk", privada / "bom.fbk");
  ::chmod((privada / "bom.fbk").c_str(), 0600);
  auto r = Restauracao(banco);
  auto anterior = r.Executa(privada / "bom.fbk", [&](const std::string& l) { linhas.push_back(l); });
  ASSERT_TRUE(anterior);
  EXPECT_EQ(*anterior, pasta.Path() / "LOJA.anterior.FDB");
  EXPECT_FALSE(linhas.empty());
  EXPECT_EQ(Contagens(banco), FNovo);
  EXPECT_EQ(Contagens(*anterior), velho);  // kept, and open for use
  EXPECT_FALSE(fs::exists(pasta.Path() / "LOJA.restaurando.FDB"));

  // The next restore keeps what the first one put in place, not the one before.
  ASSERT_TRUE(Restauracao(banco).Executa(*FBackups / "bom.fbk", {}));
  EXPECT_EQ(Contagens(banco), FNovo);
  EXPECT_EQ(Contagens(*anterior), FNovo);

  // A database that is gone is simply restored.
  fs::remove(banco);
  EXPECT_FALSE(Restauracao(banco).Executa(*FBackups / "bom.fbk", {}));
  EXPECT_EQ(Contagens(banco), FNovo);
}

TEST_F(RestauracaoSegura, EveryFailureLeavesTheOldDatabaseWithAllItsRows) {
  const bool root = ::geteuid() == 0;
  struct TCaso {
    const char* Nome;
    const char* Backup;
    uint64_t Tmpfs;  // the database's folder on a tmpfs of this size (root only)
    // At the restore's first line; an attachment to keep open meanwhile.
    std::function<void(const fs::path& banco, TFbConnection& emUso)> NaPrimeiraLinha;
    const char* Diz;  // part of the failure's text
    bool EmUsoAntes = false;
  };
  const TCaso casos[] = {
      {"a backup cut short", "curto.fbk", 0, {}, "reading from backup file"},
      {"a corrupt backup", "corrupto.fbk", 0, {}, "expected backup"},
      {"the disk full midway", "bom.fbk", 24u << 20,
       [](const fs::path& banco, TFbConnection&) {
         // Leave the restore a few pages of room.
         struct statvfs sv {};
         ::statvfs(banco.parent_path().c_str(), &sv);
         uint64_t livre = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
         std::ofstream enche(banco.parent_path() / "enche", std::ios::binary);
         std::string bloco(1 << 16, '\0');
         for (uint64_t n = 0; n + (1 << 16) + (96 << 10) < livre; n += bloco.size()) enche << bloco;
       },
       // The server's own words; the cause it adds ("No space left on device") depends on how
       // the last write fell short.
       "Error while trying to write"},
      {"a stop midway", "bom.fbk", 0, [](const fs::path&, TFbConnection&) { RequestStop(); }, "parado"},
      {"in use at the swap", "bom.fbk", 0,
       [](const fs::path& banco, TFbConnection& emUso) {
         test::ComoSysdba(emUso, Local(banco));
         emUso.Open();
       },
       "Sistema Em Execução. Favor Finalizá-lo!"},
      {"in use before the start", "bom.fbk", 0, {}, "Sistema Em Execução. Favor Finalizá-lo!", true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.Nome);
    if (caso.Tmpfs && !root) {
      std::cout << "[ SKIPPED  ] " << caso.Nome << ": a tmpfs needs root\n";
      continue;
    }
    TPastaDoBanco pasta(std::string("falha-") + std::to_string(&caso - casos), caso.Tmpfs);
    const fs::path banco = pasta.Path() / "LOJA.FDB";
    CriaBanco(banco);
    const TContagens velho = Contagens(banco);
    TFbConnection emUso;
    if (caso.EmUsoAntes) test::ComoSysdba(emUso, Local(banco)), emUso.Open();
    int linhas = 0;
    auto r = Restauracao(banco);
    std::string erro;
    try {
      r.Executa(*FBackups / caso.Backup, [&](const std::string&) {
        if (linhas++ == 0 && caso.NaPrimeiraLinha) caso.NaPrimeiraLinha(banco, emUso);
      });
      ADD_FAILURE() << "the restore succeeded";
    } catch (const std::exception& e) {
      erro = e.what();
    }
    EXPECT_NE(erro.find(caso.Diz), std::string::npos) << erro;
    if (caso.EmUsoAntes) {
      EXPECT_EQ(linhas, 0) << "started although the database was in use";
    }
    ClearStopRequest();
    emUso.Close();
    fs::remove(pasta.Path() / "enche");
    EXPECT_FALSE(fs::exists(pasta.Path() / "LOJA.restaurando.FDB"));
    EXPECT_FALSE(fs::exists(pasta.Path() / "LOJA.anterior.FDB"));
    EXPECT_EQ(Contagens(banco), velho);
  }
}

TEST_F(RestauracaoSegura, AFolderWithoutRoomIsRefusedBeforeAnythingStarts) {
  if (::geteuid() != 0) GTEST_SKIP() << "a tmpfs needs root";
  TPastaDoBanco pasta("pouco", 3u << 20);
  const fs::path banco = pasta.Path() / "LOJA.FDB";
  CriaBanco(banco, 10);
  // What the database and a killed restore's leftover leave free is less than it needs.
  std::ofstream(pasta.Path() / "LOJA.restaurando.FDB") << "killed";
  const uint64_t backup = fs::file_size(*FBackups / "bom.fbk");
  std::ofstream(pasta.Path() / "enche", std::ios::binary)
      << std::string((3u << 20) - fs::file_size(banco) - backup * 2, 'x');
  int linhas = 0;
  try {
    Restauracao(banco).Executa(*FBackups / "bom.fbk", [&](const std::string&) { ++linhas; });
    ADD_FAILURE() << "the restore started";
  } catch (const ESemEspaco& e) {
    EXPECT_LT(e.Livre, e.Necessario);
    EXPECT_EQ(e.Necessario, TRestauracaoSegura::EspacoNecessario(backup, fs::file_size(banco)));
    EXPECT_NE(std::string(e.what()).find("livres"), std::string::npos) << e.what();
  }
  EXPECT_EQ(linhas, 0);
  EXPECT_FALSE(fs::exists(pasta.Path() / "LOJA.restaurando.FDB"));  // the leftover went
  EXPECT_EQ(Contagens(banco).at("VELHO"), 10);
}

// The server restores with a larger cache than the database's; the restored header must still
// hold what the backup's database set, given or not, from a file or a stream. A read-only
// database (whose header cannot change after its restore) comes back as it was.
TEST_F(RestauracaoSegura, TheRestoredDatabaseKeepsThePageBuffersItsBackupSets) {
  auto paginas = [](const fs::path& banco) {
    return ComServidor([&] {
      TFbConnection c;
      test::ComoSysdba(c, Local(banco));
      c.Open();
      return c.HeaderPageBuffers();
    });
  };
  TFbServices servico(test::FbServer(), "SYSDBA", test::FbPassword());
  test::TFbFixtureDatabase origem("dirorav", "DIRORAV.FDB");
  servico.SetPageBuffers(origem.Path().string(), 3000);
  ASSERT_EQ(paginas(origem.Path()), 3000u);
  const fs::path fbk3000 = *FBackups / "cache3000.fbk", fbkLeitura = *FBackups / "somente-leitura.fbk";
  servico.Backup(origem.Path().string(), fbk3000.string(), {});
  servico.SetReadOnly(origem.Path().string(), true);
  servico.Backup(origem.Path().string(), fbkLeitura.string(), {});
  for (const auto& f : {fbk3000, fbkLeitura}) ::chmod(f.c_str(), 0644);

  TPastaDoBanco pasta("cache", 0);
  const fs::path banco = pasta.Path() / "LOJA.FDB";
  struct TCaso {
    fs::path Fbk;
    uint32_t Paginas;
    bool MaiorCache;
  };
  for (const auto& c : std::vector<TCaso>{{*FBackups / "bom.fbk", 0, true}, {fbk3000, 3000, true}, {fbkLeitura, 3000, false}}) {
    const auto cabecalho = ReadFbkHeaderFrom(TBackupInputFile(c.Fbk.string()).Fd());
    ASSERT_TRUE(cabecalho) << c.Fbk;
    EXPECT_EQ(cabecalho->PageBuffers, c.Paginas);
    EXPECT_EQ(RestorePageBuffers(*cabecalho, RestoreCacheBytes()) > 0, c.MaiorCache) << c.Fbk;

    fs::remove(banco);
    Restauracao(banco).Executa(c.Fbk, {});
    EXPECT_EQ(paginas(banco), c.Paginas) << c.Fbk;
    EXPECT_EQ(Contagens(banco), FNovo);

    // The stream form, as the cloud restore feeds it.
    fs::remove(banco);
    const int fd = ::open(c.Fbk.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Restauracao(banco).Executa(fd, fs::file_size(c.Fbk), c.Fbk.filename().string(), cabecalho, {}, {});
    ::close(fd);
    EXPECT_EQ(paginas(banco), c.Paginas) << c.Fbk;
    EXPECT_EQ(Contagens(banco), FNovo);
  }
}

TEST_F(RestauracaoSegura, ADatabaseOnAnotherComputerIsRefused) {
  TRestauracaoSegura r("192.0.2.7/3050", test::FbPassword(), "/dados/LOJA.FDB");
  EXPECT_THROW(r.Verifica(*FBackups / "bom.fbk"), std::runtime_error);
  EXPECT_EQ(TArquivosRestauracao::De("/d/dirorav.fdb").Nova, fs::path("/d/dirorav.restaurando.fdb"));
  EXPECT_EQ(TArquivosRestauracao::De("/d/LOJA").Anterior, fs::path("/d/LOJA.anterior.FDB"));
}

}  // namespace
}  // namespace zarvo
