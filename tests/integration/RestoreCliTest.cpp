// ZarvoRestore as a technician runs it on a server without a desktop: the real program against
// Azurite (backups uploaded by the service's own code) and the real Firebird server.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "cloud/AzureBlobClient.h"
#include "cloud/CloudOptions.h"
#include "cloud/CloudTransfer.h"
#include "common/Md5.h"
#include "common/Text.h"
#include "common/Zip.h"
#include "firebird/FbQuery.h"
#include "firebird/FbRestauracaoSegura.h"
#include "firebird/FbServices.h"
#include "service/Principa.h"
#include "support/AzuriteBlobs.h"
#include "support/Files.h"
#include "support/FirebirdPeer.h"
#include "support/ChildProcess.h"
#include "support/FaultProxy.h"
#include "support/ServiceUpload.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// Holds the outcome of one run of the program. Status stays -1 when the process did not exit
// normally, for example when a signal ended it. Out and Err hold the whole captured stdout and
// stderr.
struct TSaida {
  int Status = -1;
  std::string Out, Err;
};

// Each test gets its own program folder holding the settings and output files, a folder for the
// uploading service, and a folder the Firebird server can read. It also gets a blob container
// named after the contract, which is deleted after the test.
class RestoreCli : public ::testing::Test {
 protected:
  // Passed to the program as ZARVO_PROGRAM_DIR, so the program reads its ZarvoSettings.ini here.
  // Roda also writes the out and err captures here.
  test::TTempDir FProg{"zarvo-restore-cli"};
  test::TTempDir FService{"zarvo-restore-cli-service"};
  test::TFbWritableDir FPasta{"restore-cli"};  // the server reads the backups from here
  // The contract id, which is also the container name: "7" followed by the process id modulo
  // 1000000. For example, pid 1234567 gives "7234567".
  std::string FContrato = "7" + std::to_string(::getpid() % 1000000);

  // Writes a CRLF INI file from the shipped settings' cloud account and Firebird password. The
  // blob endpoint is path-style: loopback, the given port, then the account name. The default port
  // 10000 reaches the emulator directly; tests that use a proxy pass the proxy's port instead.
  static std::string SettingsText(int port = 10000) {
    TSettings s = test::ShippedSettings();
    return "[Cloud]\r\nAccountName=" + s.CloudAccountName() + "\r\nAccountKey=" + s.CloudAccountKey() +
           "\r\nBlobEndpoint=http://127.0.0.1:" + std::to_string(port) + "/" + s.CloudAccountName() +
           "\r\n[Firebird]\r\nDefaultPassword=" + s.FirebirdDefaultPassword() + "\r\n";
  }

  // Runs before every test, so each run starts with settings aimed straight at the emulator. Tests
  // that go through a fault proxy overwrite this file afterwards.
  void SetUp() override { test::WriteBytes(FProg / "ZarvoSettings.ini", SettingsText()); }
  // Runs whether or not the test uploaded anything. The result of the deletion is not checked.
  void TearDown() override {
    TCloudResponseInfo info;
    test::AzuriteClient()->DeleteContainer(FContrato, info);
  }

  // Uploads with the service's own upload code and its own settings copy in FService. The pieces
  // and manifest in the container are therefore laid out as the service lays them out.
  void Envia(const std::string& base, const std::string& bytes) {
    test::EnviaComoServico(FService.Path(), SettingsText(), FContrato, base, bytes);
  }

  // ambiente: more VAR='value' words before the program, as a shell would take them.
  TSaida Roda(const std::vector<std::string>& args, const std::string& ambiente = "") {
    // The environment words come first, as a shell takes them. Every argument is wrapped in single
    // quotes. Stdin is /dev/null, so the program never has a terminal; that is why restores
    // without --yes are refused with exit 2.
    std::string cmd =
        ambiente + "ZARVO_PROGRAM_DIR='" + FProg.Path().string() + "' '" + ZARVO_BIN_DIR + "/ZarvoRestore'";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " </dev/null >'" + (FProg / "out").string() + "' 2>'" + (FProg / "err").string() + "'";
    TSaida s;
    // std::system returns a wait status. Only a normal exit is turned into its exit code; death by
    // a signal is left as -1.
    int rc = std::system(cmd.c_str());
    s.Status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    // Each run overwrites the same out and err files, so a run's captures never carry text from an
    // earlier run.
    s.Out = test::ReadBytes(FProg / "out");
    s.Err = test::ReadBytes(FProg / "err");
    return s;
  }

  // Sorted file names, so comparisons do not depend on the order of directory iteration. An empty
  // folder gives an empty vector, which is how the tests assert that nothing was left behind.
  static std::vector<std::string> Nomes(const fs::path& pasta) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(pasta)) r.push_back(e.path().filename());
    std::sort(r.begin(), r.end());
    return r;
  }
};

TEST_F(RestoreCli, ListsAndDownloadsBackupsAtTheTopAndInAFolderOfTheirOwn) {
  // Two payloads of different sizes and seeds, so each download can be checked byte for byte
  // against its own upload.
  const std::string topo = test::Pattern(9000000, 1), pasta = test::Pattern(5000000, 2);
  // Uploaded with a mixed-case base name. The listing and the download names used below are all
  // lower case.
  Envia("1-01-Seg-DIRORAV", topo);
  // The listing's times have whole seconds: the second backup is newer by one.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Envia("2-07-Ter-LOJA", pasta);

  TSaida contratos = Roda({"list"});
  ASSERT_EQ(contratos.Status, 0) << contratos.Err;
  // Prefixing a newline lets the first line match too. Wrapping the id in newlines means only a
  // whole line equal to the contract counts as a match.
  EXPECT_NE(("\n" + contratos.Out).find("\n" + FContrato + "\n"), std::string::npos) << contratos.Out;

  TSaida backups = Roda({"list", FContrato});
  ASSERT_EQ(backups.Status, 0) << backups.Err;
  auto linhas = SplitLines(backups.Out);
  // Three lines: one line before the backups, which is not checked here, then the two backups.
  ASSERT_EQ(linhas.size(), 3u) << backups.Out;
  // Newest first; the folder's backup named with its folder.
  EXPECT_EQ(linhas[1].rfind("2     07     Terça-Feira    loja      ", 0), 0u) << linhas[1];
  EXPECT_NE(linhas[1].find("2-07-ter-loja/2-07-ter-loja"), std::string::npos) << linhas[1];
  EXPECT_EQ(linhas[2].rfind("1     01     Segunda-Feira  dirorav", 0), 0u) << linhas[2];

  const fs::path destino = FProg / "baixados";
  fs::create_directories(destino);
  // Stdout must be exactly the archive's path and a newline. The archive must equal the uploaded
  // bytes, which means the pieces were joined in order.
  for (const auto& [nome, bytes] : {std::pair{"1-01-seg-dirorav", topo}, std::pair{"2-07-ter-loja", pasta}}) {
    SCOPED_TRACE(nome);
    TSaida d = Roda({"download", FContrato, nome, destino.string()});
    ASSERT_EQ(d.Status, 0) << d.Err;
    EXPECT_EQ(d.Out, (destino / (std::string(nome) + ".zip")).string() + "\n");
    EXPECT_TRUE(test::ReadBytes(destino / (std::string(nome) + ".zip")) == bytes);
  }
  // Nothing of the downloads is left but the archives.
  EXPECT_EQ(Nomes(destino), (std::vector<std::string>{"1-01-seg-dirorav.zip", "2-07-ter-loja.zip"}));

  // A piece gone from the server: an error naming it, no archive.
  TCloudResponseInfo info;
  // Removes the second piece of the first backup. Its archive from the earlier download is deleted
  // first, so the Nomes check below shows that no new archive was written.
  ASSERT_TRUE(test::AzuriteClient()->DeleteBlob(FContrato, "1-01-seg-dirorav.0002", info));
  fs::remove(destino / "1-01-seg-dirorav.zip");
  TSaida falta = Roda({"download", FContrato, "1-01-seg-dirorav", destino.string()});
  // Exit 1 marks a failure at run time, while 2 marks a wrong command line, as the help test
  // shows. The message must name the missing piece.
  EXPECT_EQ(falta.Status, 1);
  EXPECT_NE(falta.Err.find("Backup Incompleto no Servidor! Verifique!"), std::string::npos) << falta.Err;
  EXPECT_NE(falta.Err.find("1-01-seg-dirorav.0002"), std::string::npos) << falta.Err;
  EXPECT_EQ(Nomes(destino), (std::vector<std::string>{"2-07-ter-loja.zip"}));

  // A manifest naming files of the download folder: refused, and they stay byte for byte.
  test::WriteBytes(destino / "DIRORAV.FDB", "live database");
  test::WriteBytes(destino / "ZarvoBackup.ini", "[TFrmPrincipal]");
  ASSERT_TRUE(test::AzuriteClient()->PutBlockBlob(FContrato, "1-01-seg-dirorav.fmd",
                                                  "1-01-seg-dirorav.0001\r\nDIRORAV.FDB\r\nZarvoBackup.ini\r\n", {},
                                                  info));
  TSaida hostil = Roda({"download", FContrato, "1-01-seg-dirorav", destino.string()});
  EXPECT_EQ(hostil.Status, 1);
  EXPECT_EQ(test::ReadBytes(destino / "DIRORAV.FDB"), "live database");
  EXPECT_EQ(test::ReadBytes(destino / "ZarvoBackup.ini"), "[TFrmPrincipal]");
  fs::remove(destino / "DIRORAV.FDB");
  fs::remove(destino / "ZarvoBackup.ini");

  // A base name with nothing uploaded under it.
  TSaida nenhum = Roda({"download", FContrato, "3-01-qua-nada", destino.string()});
  EXPECT_EQ(nenhum.Status, 1);
  EXPECT_NE(nenhum.Err.find("there is no backup 3-01-qua-nada"), std::string::npos) << nenhum.Err;
}

TEST_F(RestoreCli, ADownloadedBackupIsRestoredAndADamagedOneFailsWithTheServersMessage) {
  test::TFbFixtureDatabase origem("dirorav", "DIRORAV.FDB");
  const fs::path fbk = FPasta / "1-01-seg-dirorav.fbk";
  // The fixture's backup is zipped in the service folder and uploaded. The .fbk is then removed,
  // so only the downloaded archive can bring it back into FPasta.
  TFbServices(test::FbServer(), "SYSDBA", test::FbPassword()).Backup(origem.Path().string(), fbk.string(), {});
  {
    TZipWriter z(FService / "a.zip");
    z.AddFile(fbk, "1-01-seg-dirorav.fbk", {});
    z.Commit();
  }
  fs::remove(fbk);
  Envia("1-01-Seg-DIRORAV", test::ReadBytes(FService / "a.zip"));
  TSaida d = Roda({"download", FContrato, "1-01-seg-dirorav", FPasta.Path().string()});
  ASSERT_EQ(d.Status, 0) << d.Err;

  test::TFbTestDatabase alvo("ALVO.FDB");
  // Where the replaced database is kept. TRemove deletes it when the test leaves this scope, even
  // after a failed ASSERT.
  const fs::path anterior = TArquivosRestauracao::De(alvo.Path()).Anterior;
  struct TRemove {
    fs::path P;
    ~TRemove() { fs::remove(P); }
  } removeAnterior{anterior};
  // Without a terminal to ask on, nothing is replaced unless told to.
  TSaida semSim = Roda({"restore", (FPasta / "1-01-seg-dirorav.zip").string(), alvo.Location()});
  EXPECT_EQ(semSim.Status, 2);
  EXPECT_NE(semSim.Err.find("--yes"), std::string::npos) << semSim.Err;
  EXPECT_FALSE(fs::exists(FPasta / "1-01-seg-dirorav.fbk"));
  EXPECT_FALSE(fs::exists(anterior));

  // The success text must name the path where the old database was kept, and stdout must carry the
  // server's gbak lines.
  TSaida r = Roda({"restore", (FPasta / "1-01-seg-dirorav.zip").string(), alvo.Location(), "--yes"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("gbak:"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Restauração Realizada Com Sucesso!\n\nO banco anterior foi guardado em " + anterior.string()),
            std::string::npos)
      << r.Out;
  EXPECT_TRUE(fs::exists(anterior));
  {
    TFbConnection c;
    test::ComoSysdba(c, alvo.Location());
    TFbQuery q(c);
    // PRODUTO having rows shows the fixture's data arrived, not just an empty database.
    q.SetSQL("select count(*) as N from PRODUTO");
    q.Open();
    EXPECT_GT(q.FieldByName("N").AsInteger(), 0);
  }

  const fs::path mau = FPasta / "corrupto.fbk";
  // 4096 bytes that are not a backup. The added read permissions let the server read the file.
  test::WriteBytes(mau, std::string(4096, 'z'));
  fs::permissions(mau, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read | fs::perms::group_read);
  TSaida f = Roda({"restore", mau.string(), alvo.Location(), "--yes"});
  EXPECT_EQ(f.Status, 1);
  // The failure must be exactly one stderr line with the program prefix. "ZarvoRestore: " is 14
  // characters, so a size above 20 means a message follows it.
  ASSERT_EQ(SplitLines(f.Err).size(), 1u) << f.Err;
  EXPECT_EQ(f.Err.rfind("ZarvoRestore: ", 0), 0u) << f.Err;
  EXPECT_GT(f.Err.size(), 20u);
  // A backup file cut short: read through the service, the server says the file ended.
  const fs::path curto = FPasta / "curto.fbk";
  // Copies the .fbk that the successful restore left beside its archive; copy_file throws if it is
  // missing. The copy is then cut to three fifths, e.g. 1000000 bytes become 600000.
  fs::copy_file(FPasta / "1-01-seg-dirorav.fbk", curto);
  fs::resize_file(curto, fs::file_size(curto) * 3 / 5);
  fs::permissions(curto, fs::perms::others_read, fs::perm_options::add);
  // The short form of --yes.
  TSaida c = Roda({"restore", curto.string(), alvo.Location(), "-y"});
  EXPECT_EQ(c.Status, 1);
  EXPECT_NE(c.Err.find("reading from backup file"), std::string::npos) << c.Err;
  EXPECT_EQ(c.Out.find("Restauração Realizada Com Sucesso!"), std::string::npos);
  {
    // Still the first restore's database, and nothing left of the failed ones.
    TFbConnection con;
    test::ComoSysdba(con, alvo.Location());
    TFbQuery q(con);
    q.SetSQL("select count(*) as N from PRODUTO");
    q.Open();
    EXPECT_GT(q.FieldByName("N").AsInteger(), 0);
  }
  // No restore file may remain next to the database after the failed runs.
  EXPECT_FALSE(fs::exists(TArquivosRestauracao::De(alvo.Path()).Nova));

  // A backup path that was never created.
  TSaida nada = Roda({"restore", (FPasta / "nada.fbk").string(), alvo.Location(), "--yes"});
  EXPECT_EQ(nada.Status, 1);
  EXPECT_NE(nada.Err.find("Cópia de Segurança Inexistente!"), std::string::npos) << nada.Err;
}

// A stop of the program, a kill, or a No on the terminal: the database keeps its rows.
TEST_F(RestoreCli, AStopAKillOrANoOnTheTerminalLeaveTheDatabaseAsItWas) {
  test::TFbTestDatabase alvo("LOJA.FDB");
  // Counts VELHO's rows. Every check below expects 2, the rows this test inserted.
  auto velho = [&] {
    TFbConnection c;
    alvo.Connect(c);
    TFbQuery q(c);
    q.SetSQL("select count(*) as N from VELHO");
    q.Open();
    return q.FieldByName("N").AsInteger();
  };
  // A backup big enough that its restore is still running when the program is stopped.
  const fs::path fbk = FPasta / "grande.fbk";
  {
    test::TFbTestDatabase grande("GRANDE.FDB");
    TFbConnection c;
    grande.Connect(c);
    // Cross-joining RDB$RELATIONS three times yields enough rows to cap at 500000. The
    // 90-character padded names make the backup large, so its restore is still running when a
    // signal arrives.
    for (const char* sql : {"create table G (ID integer not null primary key, NOME varchar(100))",
                            "insert into G select row_number() over (), lpad(a.RDB$RELATION_NAME, 90, 'y') "
                            "from RDB$RELATIONS a cross join RDB$RELATIONS b cross join RDB$RELATIONS c rows 500000"}) {
      TFbQuery q(c);
      q.SetSQL(sql);
      q.ExecSQL();
    }
    c.Close();
    TFbServices(test::FbServer(), "SYSDBA", test::FbPassword()).Backup(grande.Path().string(), fbk.string(), {});
    // Lets the server read the backup.
    fs::permissions(fbk, fs::perms::others_read, fs::perm_options::add);
  }
  {
    TFbConnection c;
    alvo.Connect(c);
    for (const char* sql : {"create table VELHO (ID integer)", "insert into VELHO values (1)",
                            "insert into VELHO values (2)"}) {
      TFbQuery q(c);
      q.SetSQL(sql);
      q.ExecSQL();
    }
  }
  const auto arquivos = TArquivosRestauracao::De(alvo.Path());
  const std::string programa = std::string(ZARVO_BIN_DIR) + "/ZarvoRestore";
  const std::string ambiente = "ZARVO_PROGRAM_DIR='" + FProg.Path().string() + "' ";

  // On a terminal the question names the database; anything but yes changes nothing.
  {
    // script -qec runs the program under a pseudo-terminal, so it asks its question; printf
    // answers "n". The typescript goes to /dev/null, while what the terminal showed is captured in
    // the tty file. With -e, the exit code is the program's.
    std::string cmd = "printf 'n\\n' | " + ambiente + "script -qec \"'" + programa + "' restore '" + fbk.string() +
                      "' '" + alvo.Location() + "'\" /dev/null >'" + (FProg / "tty").string() + "' 2>&1";
    int rc = std::system(cmd.c_str());
    const std::string tela = test::ReadBytes(FProg / "tty");
    // Declining ends with 1, and the question must name the target database.
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 1) << tela;
    EXPECT_NE(tela.find("Substituir o banco de dados"), std::string::npos) << tela;
    EXPECT_NE(tela.find(alvo.Location()), std::string::npos) << tela;
    EXPECT_NE(tela.find("nada foi alterado"), std::string::npos) << tela;
    EXPECT_EQ(velho(), 2);
  }

  // Started in the background; signalled once the server's lines come.
  auto inicia = [&] {
    // Clears the previous run's output, so esperaLinhas waits for this run's gbak lines and not an
    // earlier run's.
    fs::remove(FProg / "out");
    // exec replaces the shell, so the signal reaches ZarvoRestore itself. The environment is
    // limited to the program folder and a minimal PATH.
    return std::make_unique<test::TChildProcess>(
        "/bin/sh",
        std::vector<std::string>{"-c", "exec '" + programa + "' restore '" + fbk.string() + "' '" + alvo.Location() +
                                           "' --yes </dev/null >'" + (FProg / "out").string() + "' 2>'" +
                                           (FProg / "err").string() + "'"},
        std::vector<std::string>{"ZARVO_PROGRAM_DIR=" + FProg.Path().string(), "PATH=/usr/bin:/bin"});
  };
  // Polls the output every 2 ms for a "gbak:" line, for at most 60 seconds. On timeout it returns
  // silently and the signal is sent anyway.
  auto esperaLinhas = [&] {
    auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (test::ReadBytes(FProg / "out").find("gbak:") == std::string::npos && std::chrono::steady_clock::now() < fim)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  {
    auto p = inicia();
    esperaLinhas();
    // A stop while the server restores: exit 1 with the interruption message. Neither the restore
    // file nor a kept copy remains, and the rows are untouched.
    p->Signal(SIGTERM);
    EXPECT_EQ(p->Wait(std::chrono::seconds(60)), 1);
    const std::string err = test::ReadBytes(FProg / "err");
    EXPECT_NE(err.find("a restauração foi interrompida"), std::string::npos) << err << test::ReadBytes(FProg / "out");
    EXPECT_FALSE(fs::exists(arquivos.Nova));
    EXPECT_FALSE(fs::exists(arquivos.Anterior));
    EXPECT_EQ(velho(), 2);
  }
  {
    auto p = inicia();
    esperaLinhas();
    // A kill cannot be cleaned up after, so the restore file may remain and is not checked. Wait
    // reports 128 + 9 = 137. The live database and the absence of a kept copy are still required.
    p->Signal(SIGKILL);
    EXPECT_EQ(p->Wait(std::chrono::seconds(60)), 128 + SIGKILL);
    EXPECT_EQ(velho(), 2);
    EXPECT_FALSE(fs::exists(arquivos.Anterior));
  }
  // The next restore clears what the killed one left and completes.
  TSaida r = Roda({"restore", fbk.string(), alvo.Location(), "--yes"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_FALSE(fs::exists(arquivos.Nova));
  // The kept copy from this successful restore is removed here, so no file stays behind after the
  // test.
  fs::remove(arquivos.Anterior);
}

TEST_F(RestoreCli, HelpAndWrongCommandLines) {
  // Each case is the arguments, the exit status (0 for help, 2 for a wrong command line) and a
  // text that must appear in the output.
  static const struct {
    std::vector<std::string> Args;
    int Status;
    const char* Says;
  } cases[] = {
      {{"--help"}, 0, "usage: ZarvoRestore list"},
      {{"list", "--help"}, 0, "its backups as the backup browser shows them"},
      {{"download", "--help"}, 0, "joins it into DIR/NAME.zip"},
      {{"restore", "--help"}, 0, "--password-setting own"},
      {{"restore-cloud", "--help"}, 0, "no archive or backup file is written unless --keep DIR"},
      {{"restore-cloud", "1", "x"}, 2, "usage: ZarvoRestore restore-cloud"},
      {{}, 2, "usage:"},
      {{"restaura"}, 2, "unknown command restaura"},
      {{"download", "1"}, 2, "usage: ZarvoRestore download"},
      {{"restore", "a.fbk", "/x.fdb", "--password-setting", "root"}, 2, "usage: ZarvoRestore restore"},
      {{"restore", "a.fbk", "relative.fdb"}, 2, "SERVER:PATH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    TSaida s = Roda(c.Args);
    EXPECT_EQ(s.Status, c.Status);
    // Searches stdout and stderr together, since help and usage text may go to either.
    EXPECT_NE((s.Out + s.Err).find(c.Says), std::string::npos) << s.Out << s.Err;
  }
}

// SIGTERM or SIGINT while the pieces come: the program ends with 1 and leaves nothing in the
// destination, neither pieces nor a part of the archive.
TEST_F(RestoreCli, AStopDuringADownloadLeavesNothing) {
  // 9500000 bytes take three pieces of 4194304 bytes, since two pieces hold only 8388608.
  Envia("1-01-seg-dirorav", test::Pattern(9500000, 3));  // three pieces
  for (int sinal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sinal);
    // A new proxy in front of the emulator for each signal. It holds every GET for piece 2, and
    // the settings are rewritten to its port, so the signal arrives after piece 1 is already
    // downloaded.
    test::TFaultProxy proxy("127.0.0.1", 10000);
    proxy.SetHold([](const std::string& method, const std::string& path, const httplib::Headers&) {
      return method == "GET" && path.find("1-01-seg-dirorav.0002") != std::string::npos;
    });
    test::WriteBytes(FProg / "ZarvoSettings.ini", SettingsText(proxy.Port()));
    const fs::path destino = FProg / "baixados";
    fs::create_directories(destino);
    test::TChildProcess p(std::string(ZARVO_BIN_DIR) + "/ZarvoRestore",
                          {"download", FContrato, "1-01-seg-dirorav", destino.string()},
                          {"ZARVO_PROGRAM_DIR=" + FProg.Path().string(), "PATH=/usr/bin:/bin"});
    // WaitHeld returns the held request once piece 2 is asked for. An empty result means the 60
    // seconds ran out.
    ASSERT_FALSE(proxy.WaitHeld(std::chrono::seconds(60)).empty()) << "the download never asked for piece 2";
    p.Signal(sinal);
    EXPECT_EQ(p.Wait(std::chrono::seconds(60)), 1);
    // The held request is released only after the program has ended. The destination must then be
    // empty: no piece and no partial archive.
    proxy.Release();
    EXPECT_EQ(Nomes(destino), std::vector<std::string>{});
  }
}

// The one-step restore from the cloud: a backup of the point-of-sale fixture with a table of
// random text beside it, so that its archive takes two pieces.
class RestoreCloudCli : public RestoreCli {
 protected:
  // Lower case, the form the listing and the download use.
  static constexpr const char* kBase = "1-01-seg-dirorav";
  // Passed as TMPDIR. The tests require it to be empty after every run, failed ones included.
  test::TTempDir FTemp{"zarvo-restore-cloud-tmp"};  // the program's TMPDIR

  // Uploads the backup as the service does; its archive's bytes.
  std::string EnviaBackup() {
    // The fixture gets an EXTRA table of 250000 generated UUID texts. These make the archive
    // larger than 4194304 bytes, so the upload takes two pieces.
    test::TFbFixtureDatabase origem("dirorav", "DIRORAV.FDB");
    {
      TFbConnection c;
      test::ComoSysdba(c, origem.Location());
      c.Open();
      for (const char* sql : {"create table EXTRA (ID integer not null primary key, TXT varchar(40))",
                              "insert into EXTRA select row_number() over (), uuid_to_char(gen_uuid()) "
                              "from RDB$RELATIONS a cross join RDB$RELATIONS b cross join RDB$RELATIONS c "
                              "rows 250000"}) {
        TFbQuery q(c);
        q.SetSQL(sql);
        q.ExecSQL();
      }
      c.Close();
    }
    const fs::path fbk = FPasta / (std::string(kBase) + ".fbk");
    // A cache size of the database's own, which the restored database must keep.
    TFbServices(test::FbServer(), "SYSDBA", test::FbPassword()).SetPageBuffers(origem.Path().string(), 3000);
    TFbServices(test::FbServer(), "SYSDBA", test::FbPassword()).Backup(origem.Path().string(), fbk.string(), {});
    {
      TZipWriter z(FService / "a.zip");
      z.AddFile(fbk, std::string(kBase) + ".fbk", {});
      z.Commit();
    }
    fs::remove(fbk);
    const std::string zip = test::ReadBytes(FService / "a.zip");
    // EXPECT rather than ASSERT, so the test goes on even if the archive fits in one piece.
    EXPECT_GT(zip.size(), 4194304u) << "the archive should take two pieces";
    Envia(kBase, zip);
    return zip;
  }

  // The program with its temporary folder of its own, as a shell would run it.
  TSaida RodaNuvem(std::vector<std::string> args) {
    // The first argument becomes restore-cloud, and TMPDIR points at FTemp in the shell's own
    // form.
    args.insert(args.begin(), "restore-cloud");
    return Roda(args, "TMPDIR='" + FTemp.Path().string() + "' ");
  }

  // Row counts of every user table, and a digest of EXTRA's rows in order.
  static std::map<std::string, int> Contagens(const std::string& banco) { return test::ContagensDasTabelas(banco); }
  // MD5 of one "ID|TXT" line per row, in ID order. Equal digests mean the same rows with the same
  // texts in the same IDs.
  static std::string DigestoExtra(const std::string& banco) {
    TFbConnection c;
    test::ComoSysdba(c, banco);
    c.Open();
    TFbQuery q(c);
    q.SetSQL("select ID, TXT from EXTRA order by ID");
    q.Open();
    std::string linhas;
    for (; !q.Eof(); q.Next()) linhas += q.Field(0).AsString() + "|" + q.Field(1).AsString() + "\n";
    return Md5Hex(linhas);
  }
  static uint32_t PaginasCache(const std::string& banco) {
    TFbConnection c;
    test::ComoSysdba(c, banco);
    c.Open();
    return c.HeaderPageBuffers();
  }
  static int Velho(const test::TFbTestDatabase& banco) {
    TFbConnection c;
    banco.Connect(c);
    TFbQuery q(c);
    q.SetSQL("select count(*) as N from VELHO");
    q.Open();
    return q.FieldByName("N").AsInteger();
  }
  // A database with two rows that a failed restore must leave as they are.
  static void PoeVelho(const test::TFbTestDatabase& banco) {
    TFbConnection c;
    banco.Connect(c);
    for (const char* sql : {"create table VELHO (ID integer)", "insert into VELHO values (1)",
                            "insert into VELHO values (2)"}) {
      TFbQuery q(c);
      q.SetSQL(sql);
      q.ExecSQL();
    }
  }
};

TEST_F(RestoreCloudCli, OneStepGivesTheSameDatabaseAsDownloadAndRestore) {
  const std::string zip = EnviaBackup();

  // Two steps: the archive downloaded, then restored.
  test::TFbTestDatabase doisPassos("DOIS.FDB");
  TSaida d = Roda({"download", FContrato, kBase, FPasta.Path().string()});
  ASSERT_EQ(d.Status, 0) << d.Err;
  TSaida r = Roda({"restore", (FPasta / (std::string(kBase) + ".zip")).string(), doisPassos.Location(), "--yes"});
  ASSERT_EQ(r.Status, 0) << r.Err;

  // One step, the joined archive kept.
  test::TFbTestDatabase umPasso("UM.FDB");
  const auto arquivos = TArquivosRestauracao::De(umPasso.Path());
  // Deletes the kept copies of both targets when the scope ends.
  struct TRemove {
    std::vector<fs::path> P;
    ~TRemove() {
      for (const auto& p : P) fs::remove(p);
    }
  } remove{{arquivos.Anterior, TArquivosRestauracao::De(doisPassos.Path()).Anterior}};
  const fs::path guarda = FProg / "guarda";
  fs::create_directories(guarda);
  // Without a terminal to ask on, nothing is fetched or replaced unless told to.
  TSaida semSim = RodaNuvem({FContrato, kBase, umPasso.Location(), "--keep", guarda.string()});
  EXPECT_EQ(semSim.Status, 2);
  EXPECT_NE(semSim.Err.find("--yes"), std::string::npos) << semSim.Err;
  EXPECT_FALSE(fs::exists(arquivos.Anterior));

  TSaida u = RodaNuvem({FContrato, kBase, umPasso.Location(), "--yes", "--keep", guarda.string()});
  ASSERT_EQ(u.Status, 0) << u.Err;
  EXPECT_NE(u.Out.find("gbak:"), std::string::npos) << u.Out;
  EXPECT_NE(u.Out.find("Restauração Realizada Com Sucesso!\n\nO banco anterior foi guardado em " +
                       arquivos.Anterior.string()),
            std::string::npos)
      << u.Out;
  EXPECT_FALSE(fs::exists(arquivos.Nova));

  const auto contagens = Contagens(umPasso.Location());
  // Both routes must give the same per-table row counts, all 250000 EXTRA rows, identical EXTRA
  // contents and the backup's 3000 cache pages.
  EXPECT_EQ(contagens, Contagens(doisPassos.Location()));
  EXPECT_EQ(contagens.at("EXTRA"), 250000);
  EXPECT_GT(contagens.at("PRODUTO"), 0);
  EXPECT_EQ(DigestoExtra(umPasso.Location()), DigestoExtra(doisPassos.Location()));
  EXPECT_EQ(PaginasCache(umPasso.Location()), 3000u);
  EXPECT_EQ(PaginasCache(doisPassos.Location()), 3000u);

  // The kept archive is the uploaded one; nothing else is left anywhere.
  EXPECT_EQ(Nomes(guarda), std::vector<std::string>{std::string(kBase) + ".zip"});
  EXPECT_TRUE(test::ReadBytes(guarda / (std::string(kBase) + ".zip")) == zip);
  EXPECT_EQ(Nomes(FTemp.Path()), std::vector<std::string>{});

  // Without --keep no archive is written at all.
  fs::remove(guarda / (std::string(kBase) + ".zip"));
  // A third restore over the same database, without --keep. No archive may appear anywhere, and
  // the contents must still match.
  TSaida semGuarda = RodaNuvem({FContrato, kBase, umPasso.Location(), "-y"});
  ASSERT_EQ(semGuarda.Status, 0) << semGuarda.Err;
  EXPECT_EQ(Nomes(guarda), std::vector<std::string>{});
  EXPECT_EQ(Nomes(FTemp.Path()), std::vector<std::string>{});
  EXPECT_EQ(DigestoExtra(umPasso.Location()), DigestoExtra(doisPassos.Location()));
}

// A stop, a damaged piece (on the way or in the store) or a missing one: exit 1, the database as
// it was, nothing left behind.
TEST_F(RestoreCloudCli, AStopADamagedOrAMissingPieceLeaveTheDatabaseAsItWas) {
  const std::string zip = EnviaBackup();
  test::TFbTestDatabase alvo("LOJA.FDB");
  PoeVelho(alvo);
  const auto arquivos = TArquivosRestauracao::De(alvo.Path());
  const fs::path guarda = FProg / "guarda";
  fs::create_directories(guarda);
  // The state every failure must leave: two VELHO rows, no restore file, no kept copy, an empty
  // --keep folder and an empty temporary folder.
  auto nadaMudou = [&] {
    EXPECT_EQ(Velho(alvo), 2);
    EXPECT_FALSE(fs::exists(arquivos.Nova));
    EXPECT_FALSE(fs::exists(arquivos.Anterior));
    EXPECT_EQ(Nomes(guarda), std::vector<std::string>{});
    EXPECT_EQ(Nomes(FTemp.Path()), std::vector<std::string>{});
  };
  const std::string peca2 = std::string(kBase) + ".0002";

  {
    SCOPED_TRACE("SIGTERM while piece 2 is held");
    // Holds the GET for piece 2, then stops the program while it waits, so the stop falls in the
    // middle of the download.
    test::TFaultProxy proxy("127.0.0.1", 10000);
    proxy.SetHold([&](const std::string& method, const std::string& path, const httplib::Headers&) {
      return method == "GET" && path.find(peca2) != std::string::npos;
    });
    test::WriteBytes(FProg / "ZarvoSettings.ini", SettingsText(proxy.Port()));
    test::TChildProcess p(std::string(ZARVO_BIN_DIR) + "/ZarvoRestore",
                          {"restore-cloud", FContrato, kBase, alvo.Location(), "--yes", "--keep", guarda.string()},
                          {"ZARVO_PROGRAM_DIR=" + FProg.Path().string(), "PATH=/usr/bin:/bin",
                           "TMPDIR=" + FTemp.Path().string()});
    ASSERT_FALSE(proxy.WaitHeld(std::chrono::seconds(60)).empty()) << "piece 2 was never asked for";
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(std::chrono::seconds(60)), 1);
    proxy.Release();
    nadaMudou();
  }
  {
    SCOPED_TRACE("piece 2 damaged on the way: the store's MD5 refuses it");
    test::TFaultProxy proxy("127.0.0.1", 10000);
    // Flips byte 1000 of piece 2's body as it passes. XOR with 0x55 always changes the byte, and
    // the error must name the piece.
    proxy.SetTamper({}, [&](const std::string& method, const std::string& path, std::string& body) {
      if (method == "GET" && path.find(peca2) != std::string::npos && body.size() > 1000) body[1000] ^= 0x55;
    });
    test::WriteBytes(FProg / "ZarvoSettings.ini", SettingsText(proxy.Port()));
    TSaida s = RodaNuvem({FContrato, kBase, alvo.Location(), "--yes", "--keep", guarda.string()});
    EXPECT_EQ(s.Status, 1);
    EXPECT_NE(s.Err.find(peca2), std::string::npos) << s.Err;
    EXPECT_EQ(s.Out.find("Restauração Realizada Com Sucesso!"), std::string::npos);
    nadaMudou();
  }
  // The remaining cases talk to the emulator directly again.
  test::WriteBytes(FProg / "ZarvoSettings.ini", SettingsText());
  {
    SCOPED_TRACE("piece 2 replaced in the store by damaged bytes with their own MD5: the archive refuses it");
    // Piece 2 is everything after the first 4194304 bytes. 64 bytes in its middle are flipped, and
    // it is stored with the new content, so the store's MD5 matches the damage. The failure must
    // then come from the inflater or the server.
    std::string danificada = zip.substr(4194304);
    for (size_t i = 0; i < 64; ++i) danificada[danificada.size() / 2 + i] ^= 0x5A;
    TCloudResponseInfo info;
    ASSERT_TRUE(test::AzuriteClient()->PutBlockBlob(FContrato, peca2, danificada, {}, info));
    TSaida s = RodaNuvem({FContrato, kBase, alvo.Location(), "--yes", "--keep", guarda.string()});
    // The inflater's refusal, or the server's when it read the damage first.
    EXPECT_EQ(s.Status, 1);
    EXPECT_EQ(s.Err.rfind("ZarvoRestore: ", 0), 0u) << s.Err;
    EXPECT_EQ(s.Out.find("Restauração Realizada Com Sucesso!"), std::string::npos);
    nadaMudou();
  }
  {
    SCOPED_TRACE("piece 2 missing");
    TCloudResponseInfo info;
    // With piece 2 deleted, the manifest names a piece the store lacks. The error must name it.
    ASSERT_TRUE(test::AzuriteClient()->DeleteBlob(FContrato, peca2, info));
    TSaida s = RodaNuvem({FContrato, kBase, alvo.Location(), "--yes", "--keep", guarda.string()});
    EXPECT_EQ(s.Status, 1);
    EXPECT_NE(s.Err.find("Backup Incompleto no Servidor! Verifique!"), std::string::npos) << s.Err;
    EXPECT_NE(s.Err.find(peca2), std::string::npos) << s.Err;
    nadaMudou();
  }
}

}  // namespace
}  // namespace zarvo
