// The package under a real systemd (booted by systemd-test.sh in namespaces of its own, whose
// PID 1 is given in ZARVO_SYSTEMD_PID): installed with dpkg, driven with systemctl, read with
// journalctl, against the real Firebird server, Azurite behind a fault proxy and the fake web
// service. The cases run in file order and build on each other, as a shop's day does.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "cloud/AzureBlobClient.h"
#include "common/Clock.h"
#include "common/Text.h"
#include "config/uInfBcoTarefa.h"
#include "platform/ProfileIni.h"
#include "support/AzuriteBlobs.h"
#include "support/FakeWebService.h"
#include "support/FaultProxy.h"
#include "support/FirebirdPeer.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kDir = "/opt/zarvo-backup";

// Wraps the argument in single quotes for the shell, writing each quote inside it as '\'' so it
// stays literal; for example it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

struct TSaida {
  // Stays -1 when popen fails or the command ends without a normal exit, such as by a signal.
  int Rc = -1;
  // Both streams arrive here because Dentro appends 2>&1 to the command.
  std::string Texto;  // stdout and stderr
};

// A command run inside the namespaces, as a technician at the shop's console would.
TSaida Dentro(const std::vector<std::string>& args) {
  // Joins every namespace of the systemd process that systemd-test.sh started; SetUpTestSuite
  // asserts that ZARVO_SYSTEMD_PID is set before any case runs.
  std::string cmd = "nsenter -t " + std::string(std::getenv("ZARVO_SYSTEMD_PID")) + " -a";
  for (const auto& a : args) cmd += " " + Quoted(a);
  cmd += " 2>&1";
  TSaida r;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) r.Texto.append(buf, n);
  int st = pclose(f);
  r.Rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// With --value, systemctl prints only the bare value; Trim removes the trailing newline so callers
// can compare against strings such as "active".
std::string Propriedade(const std::string& unit, const std::string& prop) {
  return Trim(Dentro({"systemctl", "show", "-p", prop, "--value", unit}).Texto);
}

std::string Journal(const std::string& unit) { return Dentro({"journalctl", "--no-pager", "-u", unit}).Texto; }

// Polls cond every 200 ms until the time runs out, then checks once more, so a condition that
// turns true right at the deadline still passes.
template <class F>
bool Ate(F&& cond, std::chrono::seconds limite) {
  auto fim = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fim) {
    if (cond()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return cond();
}

std::string LogBackup() {
  std::error_code ec;
  // A missing log reads as empty, so searches on it simply fail and the case keeps polling.
  return fs::exists(kDir / "LogBackup.log", ec) ? test::ReadBytes(kDir / "LogBackup.log") : "";
}

// Rewrites a root-owned file in place: its owner and mode stay.
void Reescreve(const fs::path& p, const std::string& bytes) {
  // Truncating the existing file keeps its inode, and so the root owner and the mode the package
  // gave it; writing a new file and renaming it over the old one would drop them.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << p;
}

// What the cases share: the peers, the database and what earlier cases left.
struct TLoja {
  test::TFakeWebService Web;
  test::TFaultProxy Proxy{"127.0.0.1", 10000};
  test::TFbFixtureDatabase Banco{"dirorav", "DIRORAV.FDB"};
  // Gives each test run a container of its own: for example pid 4242 gives "84242". The destructor
  // deletes that container when the suite ends.
  std::string Contrato = "8" + std::to_string(::getpid() % 1000000);
  std::unique_ptr<TAzureBlobClient> Blobs = test::AzuriteClient();
  // Set by the first run case and read by later cases to check that the published set has not
  // changed.
  std::string PrimeiroZip;  // the archive of the first run, as published
  std::string BasePrimeiro;
  ~TLoja() {
    TCloudResponseInfo info;
    Blobs->DeleteContainer(Contrato, info);
  }

  // ZarvoBackup.ini with slot n at hora and the others unset.
  void Configura(int slot, const std::string& hora) {
    // "  :  :  " is the value for a slot with no time; only the slot being configured gets a real
    // hour.
    std::string h[3] = {"  :  :  ", "  :  :  ", "  :  :  "};
    // slot is 1 to 3 and picks the matching entry in h.
    h[slot - 1] = hora;
    std::string ini = "[TFrmPrincipal]\r\nBanco01=" + Banco.Location() +
                      "\r\nNomeBackup01=\r\nAutentica01=Nao\r\nWeb01=S\r\nFilial01=7\r\nContrato01=" + Contrato +
                      "\r\nVersaoFB01=\r\n";
    for (int i = 1; i <= 3; ++i) {
      // Slot 1 uses the keys Backup and Hora, while slots 2 and 3 use Backup2/Hora2 and
      // Backup3/Hora3; each slot backs up into its own folder, kDir/slotN.
      std::string k = i == 1 ? "" : std::to_string(i);
      ini += "Backup" + k + "=" + (kDir / ("slot" + std::to_string(i))).string() + "\r\nHora" + k + "=" + h[i - 1] +
             "\r\n";
    }
    const fs::path p = kDir / "ZarvoBackup.ini";
    // On the first call the file is created with owner-only read and write, then rewritten in
    // place so those permissions are kept.
    if (!fs::exists(p)) {
      test::WriteBytes(p, "");
      fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
    }
    Reescreve(p, ini);
  }
  // The published set of base (manifest outside the staging area): its bytes, or nullopt.
  std::optional<std::string> Publicado(const std::string& base) {
    // Matches a blob whose last path element is base.fmd. Prefixing "/" to n also matches a
    // manifest at the container root. Names under .zarvo-staging are excluded, and the prefix
    // passed on is the name minus base plus ".fmd" (size + 4); for example "d/x.fmd" with base "x"
    // gives "d/".
    for (const auto& n : test::BlobNames(*Blobs, Contrato))
      if (EndsText("/" + base + ".fmd", "/" + n) && n.rfind(".zarvo-staging", 0) != 0)
        return test::JoinedSet(*Blobs, Contrato, n.substr(0, n.size() - base.size() - 4), base);
    return std::nullopt;
  }
  // The one archive of a slot folder, by its base name.
  std::string ArquivoDoSlot(int slot) {
    // Returns the stem of the first .zip found, or an empty string when the folder holds no
    // archive.
    for (const auto& e : fs::directory_iterator(kDir / ("slot" + std::to_string(slot))))
      if (e.path().extension() == ".zip") return e.path().stem().string();
    return "";
  }
};

// Created in SetUpTestSuite and shared by every case, which is how the later cases build on what
// earlier ones left.
TLoja* Loja = nullptr;

// The wall-clock time s seconds from now, in the form a Hora entry takes.
std::string DaquiA(std::chrono::seconds s) { return FormatTime(SystemNow() + s); }

class Systemd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(std::getenv("ZARVO_SYSTEMD_PID"), nullptr) << "run through systemd-test.sh";
    Loja = new TLoja;
  }
  static void TearDownTestSuite() {
    delete Loja;
    Loja = nullptr;
  }
  void SetUp() override {
    // A case after one that failed has nothing to build on.
    if (::testing::UnitTest::GetInstance()->failed_test_count() > 0) GTEST_SKIP() << "an earlier case failed";
  }
};

TEST_F(Systemd, TheInstallStartsBothDaemonsAndTheJournalShowsTheServicesLife) {
  // Installs the package whose path the environment gives in ZARVO_DEB.
  auto r = Dentro({"dpkg", "-i", std::getenv("ZARVO_DEB")});
  ASSERT_EQ(r.Rc, 0) << r.Texto;
  EXPECT_TRUE(Ate([] { return Propriedade("ZarvoBackup.service", "ActiveState") == "active"; }, 20s));
  EXPECT_TRUE(Ate([] { return Propriedade("ZarvoIP.service", "ActiveState") == "active"; }, 20s));
  // Checks that the unit orders itself on the network being up; Wants is a space-separated list,
  // so find is enough.
  EXPECT_NE(Propriedade("ZarvoBackup.service", "Wants").find("network-online.target"), std::string::npos);

  // The shop's settings: this machine's peers, and the test restore on.
  std::string s = test::ReadBytes(kDir / "ZarvoSettings.ini");
  // WriteInto returns the whole settings text with the key set; each step feeds its result into
  // the next.
  s = TProfileIni::WriteInto(s, "WebService", "Host", Loja->Web.Host());
  // Cloud traffic goes through the fault proxy's port rather than straight to Azurite, so later
  // cases can hold requests. The account name comes from the shipped settings.
  s = TProfileIni::WriteInto(s, "Cloud", "BlobEndpoint",
                             "http://127.0.0.1:" + std::to_string(Loja->Proxy.Port()) + "/" +
                                 test::ShippedSettings().CloudAccountName());
  s = TProfileIni::WriteInto(s, "Backup", "VerifyRestore", "1");
  Reescreve(kDir / "ZarvoSettings.ini", s);
  // The restart makes the service read the rewritten settings; the journal line below shows that
  // the new process came up.
  ASSERT_EQ(Dentro({"systemctl", "restart", "ZarvoBackup.service"}).Rc, 0);
  EXPECT_TRUE(Ate([] { return Journal("ZarvoBackup").find("ZarvoBackupService started in /opt/zarvo-backup") !=
                              std::string::npos; },
                  20s))
      << Journal("ZarvoBackup");
  // Still up a moment later.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(Propriedade("ZarvoBackup.service", "ActiveState"), "active");
  EXPECT_EQ(Propriedade("ZarvoIP.service", "ActiveState"), "active");
}

// Every phase under the units' hardening: the server backup, the test restore, packing, upload,
// report, and the Malote a minute and a half after the start.
TEST_F(Systemd, ARunThroughTheUnitCompletesWithTheTestRestoreAndTheMaloteGoesOut) {
  const auto inicio = std::chrono::steady_clock::now();
  // Slot 1 runs 8 seconds from now; the whole run, restore check included, gets up to 120 seconds
  // to log "Finalizado!".
  Loja->Configura(1, DaquiA(8s));
  ASSERT_TRUE(Ate([] { return LogBackup().find("Finalizado!") != std::string::npos; }, 120s)) << LogBackup();
  const std::string log = LogBackup();
  EXPECT_NE(log.find(" - Verificação da restauração OK"), std::string::npos) << log;
  EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
  Loja->BasePrimeiro = Loja->ArquivoDoSlot(1);
  ASSERT_FALSE(Loja->BasePrimeiro.empty());
  Loja->PrimeiroZip = test::ReadBytes(kDir / "slot1" / (Loja->BasePrimeiro + ".zip"));
  // The set published in the cloud must be byte for byte the archive the run left in slot1.
  EXPECT_EQ(Loja->Publicado(Loja->BasePrimeiro), Loja->PrimeiroZip);
  auto chamadas = [](const std::string& op) {
    auto rs = Loja->Web.Requests();
    return std::count_if(rs.begin(), rs.end(), [&](const test::TFakeRequest& q) { return q.Operation == op; });
  };
  // Exactly one upload report is expected for the one run.
  EXPECT_TRUE(Ate([&] { return chamadas("SetZarvoBackupEnvioZipSistema") == 1; }, 10s));
  const std::string journal = Journal("ZarvoBackup");
  EXPECT_NE(journal.find("Backup run of slot 1 started"), std::string::npos) << journal;
  EXPECT_NE(journal.find("Backup run of slot 1 ended"), std::string::npos) << journal;
  // The wait runs only until 150 s after this case began, so the Malote has to leave within that
  // window whatever the earlier steps took.
  EXPECT_TRUE(Ate([&] { return chamadas("SetZarvoMaloteBusinessByte") >= 1; },
                  std::chrono::duration_cast<std::chrono::seconds>(inicio + 150s - std::chrono::steady_clock::now())))
      << test::ReadBytes(kDir / "LogZarvoBusiness.log");
}

// Matches the upload of a staged piece only; the staged record (.registro) and the manifest (.fmd)
// pass through.
bool PecaEmPreparo(const std::string& method, const std::string& path, const httplib::Headers&) {
  return method == "PUT" && path.find(".zarvo-staging") != std::string::npos &&
         path.find(".registro") == std::string::npos && path.find(".fmd") == std::string::npos;
}

TEST_F(Systemd, AStopDuringTheUploadEndsTheUnitWellWithinItsTimeAndKeepsACompleteSet) {
  Loja->Proxy.SetHold(PecaEmPreparo, true);
  Loja->Configura(2, DaquiA(6s));
  // Blocks until the proxy is holding a piece upload, so the stop below lands in the middle of the
  // upload.
  ASSERT_FALSE(Loja->Proxy.WaitHeld(90s).empty()) << LogBackup();
  const auto t0 = std::chrono::steady_clock::now();
  // The time taken by systemctl stop itself is what must stay under 60 s.
  auto r = Dentro({"systemctl", "stop", "ZarvoBackup.service"});
  const auto levou = std::chrono::steady_clock::now() - t0;
  // The held request is freed only after the unit has stopped, so the upload could not finish
  // before the stop.
  Loja->Proxy.Release();
  EXPECT_EQ(r.Rc, 0) << r.Texto;
  EXPECT_LT(levou, 60s);
  EXPECT_EQ(Propriedade("ZarvoBackup.service", "ActiveState"), "inactive");
  EXPECT_EQ(Propriedade("ZarvoBackup.service", "Result"), "success") << Journal("ZarvoBackup");
  // The interrupted run must leave the earlier published set as it was, and must publish nothing
  // for slot 2's archive.
  EXPECT_EQ(Loja->Publicado(Loja->BasePrimeiro), Loja->PrimeiroZip);
  EXPECT_EQ(Loja->Publicado(Loja->ArquivoDoSlot(2)), std::nullopt);
  EXPECT_NE(LogBackup().find(" - Execução interrompida - o serviço foi parado"), std::string::npos) << LogBackup();
}

TEST_F(Systemd, AKilledServiceIsStartedAgainAndItsNextStartSettlesWhatTheKillLeft) {
  // An empty predicate turns holding off, so the restart below is not blocked.
  Loja->Proxy.SetHold({});
  // Clears slot 2 so that the restarted service schedules nothing there.
  Loja->Configura(2, "  :  :  ");
  ASSERT_EQ(Dentro({"systemctl", "start", "ZarvoBackup.service"}).Rc, 0);
  // Killed once its pieces are staged, while their record goes up.
  Loja->Proxy.SetHold(
      [](const std::string& method, const std::string& path, const httplib::Headers&) {
        return method == "PUT" && path.find(".zarvo-staging") != std::string::npos &&
               path.find(".registro") != std::string::npos;
      },
      true);
  Loja->Configura(1, DaquiA(6s));
  ASSERT_FALSE(Loja->Proxy.WaitHeld(90s).empty()) << LogBackup();
  const std::string pid = Propriedade("ZarvoBackup.service", "MainPID");
  // SIGKILL gives the process no chance to clean up, so its staged blobs stay behind for the next
  // start to deal with.
  ASSERT_EQ(Dentro({"kill", "-9", pid}).Rc, 0);
  Loja->Proxy.Release();
  // Proves the kill did leave staged blobs; otherwise the cleanup checked below would prove
  // nothing.
  auto staged = test::BlobNames(*Loja->Blobs, Loja->Contrato);
  ASSERT_TRUE(std::any_of(staged.begin(), staged.end(),
                          [](const std::string& n) { return n.rfind(".zarvo-staging", 0) == 0; }))
      << ::testing::PrintToString(staged);
  Loja->Proxy.SetHold({});
  EXPECT_TRUE(Ate(
      [&] {
        // The unit's restart policy must have started it again exactly once, under a new PID.
        return Propriedade("ZarvoBackup.service", "NRestarts") == "1" &&
               Propriedade("ZarvoBackup.service", "ActiveState") == "active" &&
               Propriedade("ZarvoBackup.service", "MainPID") != pid;
      },
      30s))
      << Dentro({"systemctl", "status", "--no-pager", "ZarvoBackup.service"}).Texto;
  // The new process must find and discard the upload the kill interrupted, and log that the
  // previous run did not finish.
  EXPECT_TRUE(
      Ate([] { return LogBackup().find(" - Envio interrompido de " + LowerCase(Loja->BasePrimeiro) + " descartado") !=
                      std::string::npos; },
          30s))
      << LogBackup();
  EXPECT_NE(LogBackup().find("não terminou (o serviço foi interrompido)"), std::string::npos);
  EXPECT_EQ(Loja->Publicado(Loja->BasePrimeiro), Loja->PrimeiroZip);
  auto nomes = test::BlobNames(*Loja->Blobs, Loja->Contrato);
  // After the discard no blob under the staging prefix remains.
  EXPECT_TRUE(std::none_of(nomes.begin(), nomes.end(),
                           [](const std::string& n) { return n.rfind(".zarvo-staging", 0) == 0; }))
      << ::testing::PrintToString(nomes);
}

// The configuration program's path: the task definition and the restart batch written, then
// ZarvoTasks registers the timer, which restarts the service a minute before its slot.
TEST_F(Systemd, ARestartTaskFiresAndStopsAndStartsTheService) {
  // Clears slot 1 so that no backup run overlaps the restart the timer causes.
  Loja->Configura(1, "  :  :  ");
  const std::string antes = Propriedade("ZarvoBackup.service", "MainPID");
  // "@<seconds since epoch>" is a timestamp journalctl accepts, so only lines logged from this
  // case on are read.
  const std::string desde = "@" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                     SystemNow().time_since_epoch())
                                                     .count());
  // TCriaTarefa's runner executes each command inside the namespaces and fails the case on any
  // nonzero exit.
  TCriaTarefa tarefa(kDir, "ZarvoTasks", SystemNow, [](const std::string& programa, const std::vector<std::string>& a) {
    std::vector<std::string> args{programa};
    args.insert(args.end(), a.begin(), a.end());
    auto r = Dentro(args);
    EXPECT_EQ(r.Rc, 0) << r.Texto;
  });
  // The slot is 72 s away; per the comment above, the timer restarts the service a minute earlier,
  // so the restart comes about 12 s from now.
  tarefa.Executa("1", DaquiA(72s));
  auto timers = Dentro({"systemctl", "list-timers", "--all", "--no-pager"}).Texto;
  EXPECT_NE(timers.find("zarvo-task-1.timer"), std::string::npos) << timers;
  EXPECT_TRUE(Ate(
      [&] {
        // A nonzero exit timestamp shows that the task's service has actually run and finished; a
        // Result of success alone would also hold before it ever ran.
        return Propriedade("zarvo-task-1.service", "Result") == "success" &&
               Propriedade("zarvo-task-1.service", "ExecMainExitTimestampMonotonic") != "0" &&
               Propriedade("ZarvoBackup.service", "ActiveState") == "active" &&
               Propriedade("ZarvoBackup.service", "MainPID") != antes;
      },
      60s))
      << Dentro({"systemctl", "status", "--no-pager", "zarvo-task-1.service"}).Texto;
  auto journal = Dentro({"journalctl", "--no-pager", "--since", desde, "-u", "ZarvoBackup"}).Texto;
  EXPECT_NE(journal.find("ZarvoBackupService stopped"), std::string::npos) << journal;
  EXPECT_NE(journal.find("ZarvoBackupService started"), std::string::npos) << journal;
}

// A slot cleared in the configuration program: its task is deleted through ZarvoTasks, and
// systemd no longer knows its timer.
TEST_F(Systemd, ADeletedRestartTaskIsGoneFromSystemd) {
  TCriaTarefa tarefa(kDir, "ZarvoTasks", SystemNow, [](const std::string& programa, const std::vector<std::string>& a) {
    std::vector<std::string> args{programa};
    args.insert(args.end(), a.begin(), a.end());
    auto r = Dentro(args);
    EXPECT_EQ(r.Rc, 0) << r.Texto;
  });
  // An hour ahead, so the timer is registered but cannot fire during the case.
  tarefa.Executa("2", DaquiA(3600s));
  EXPECT_EQ(Propriedade("zarvo-task-2.timer", "ActiveState"), "active");
  tarefa.Apaga("2");
  EXPECT_EQ(Dentro({"systemctl", "list-timers", "--all", "--no-pager"}).Texto.find("zarvo-task-2"),
            std::string::npos);
  EXPECT_NE(Propriedade("zarvo-task-2.timer", "ActiveState"), "active");
  // After the delete, systemd no longer has any unit file for the timer.
  EXPECT_EQ(Propriedade("zarvo-task-2.timer", "LoadState"), "not-found");
  for (const char* p : {"/etc/systemd/system/zarvo-task-2.timer", "/etc/systemd/system/zarvo-task-2.service"})
    EXPECT_FALSE(fs::exists(p)) << p;
  // The task definition the configuration program wrote is removed along with the units.
  EXPECT_FALSE(fs::exists(kDir / "ZarvoBackup_2.xml"));
}

TEST_F(Systemd, RemoveKeepsTheShopsFilesAndPurgeLeavesNothingOfThePackage) {
  // Removes the package but keeps its configuration files; the checks below separate the shop's
  // files from the package's.
  auto r = Dentro({"dpkg", "-r", "zarvo-backup"});
  ASSERT_EQ(r.Rc, 0) << r.Texto;
  EXPECT_NE(Propriedade("ZarvoBackup.service", "ActiveState"), "active");
  EXPECT_NE(Propriedade("ZarvoIP.service", "ActiveState"), "active");
  for (const char* f : {"ZarvoBackup.ini", "LogBackup.log", "ZarvoSettings.ini"}) EXPECT_TRUE(fs::exists(kDir / f)) << f;
  EXPECT_TRUE(fs::exists(kDir / "slot1" / (Loja->BasePrimeiro + ".zip")));
  EXPECT_FALSE(fs::exists(kDir / "ZarvoBackupService"));
  // The timer from the restart-task case outlives the remove, but disabled.
  EXPECT_EQ(Propriedade("zarvo-task-1.timer", "UnitFileState"), "disabled");

  // Purge must remove the units, the timer files of the restart task, and the package's state and
  // doc folders.
  r = Dentro({"dpkg", "--purge", "zarvo-backup"});
  ASSERT_EQ(r.Rc, 0) << r.Texto;
  for (const char* p : {"/etc/systemd/system/ZarvoBackup.service", "/etc/systemd/system/ZarvoIP.service",
                        "/etc/systemd/system/zarvo-task-1.timer", "/etc/systemd/system/zarvo-task-1.service",
                        "/var/lib/zarvo-backup", "/usr/share/doc/zarvo-backup"})
    EXPECT_FALSE(fs::exists(p)) << p;
  // Only what the shop made stays: its configuration, its logs and its backups.
  for (const auto& e : fs::recursive_directory_iterator(kDir)) {
    if (e.is_directory()) continue;
    const std::string rel = fs::relative(e.path(), kDir).string();
    // Accepted leftovers: the backup configuration, any .log or .dsm file, and anything under a
    // slot folder.
    const bool dosClientes = rel == "ZarvoBackup.ini" || EndsText(".log", rel) || EndsText(".dsm", rel) ||
                             rel.rfind("slot", 0) == 0;
    EXPECT_TRUE(dosClientes) << rel << " is left after the purge";
  }
  // Clears the folder so that nothing is left for a later run.
  fs::remove_all(kDir);
}

}  // namespace
}  // namespace zarvo
