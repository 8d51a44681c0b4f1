// The real ZarvoBackupService killed or stopped at chosen moments of a run (the fault proxy
// holds the request of that moment), a log it cannot write and a slot folder that fills up.
// Whatever happens, the container keeps one complete set of last week or of this week, and
// the next start settles what the interrupted run left.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>

#include "cloud/AzureBlobClient.h"
#include "common/Clock.h"
#include "common/Text.h"
#include "platform/ProfileIni.h"
#include "service/EnvioAzure.h"
#include "support/AzuriteBlobs.h"
#include "support/ChildProcess.h"
#include "support/FakeWebService.h"
#include "support/FaultProxy.h"
#include "support/FirebirdPeer.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

using Clock = std::chrono::steady_clock;
const std::string kStage = TEnvioAzure::kPrefixoPreparo;

// A contract (eight digits, as the configuration keeps it) whose container no other test uses.
std::string NovoContrato() {
  static int counter = 0;
  return std::to_string(80000000 + (::getpid() % 100000) * 10 + counter++ % 10);
}

// A database whose backup packs into four pieces: about 13 MB that do not compress.
void FillWithNoise(const test::TFbTestDatabase& db) {
  // Through isql: the query class would take the block's ":i" for parameters.
  test::TTempDir dir;
  test::WriteBytes(dir / "ruido.sql",
                   "create table RUIDO (ID integer, B varchar(32000) character set octets);\ncommit;\n"
                   "set term ^;\nexecute block as declare i integer = 0; declare j integer; "
                   "declare s varchar(32000) character set octets; begin while (i < 400) do begin s = ''; j = 0; "
                   "while (j < 2000) do begin s = s || gen_uuid(); j = j + 1; end "
                   "insert into RUIDO values (:i, :s); i = i + 1; end end^\nset term ;^\ncommit;\n");
  std::string cmd = "/usr/bin/isql-fb -q -user SYSDBA -password '" + test::FbPassword() + "' -i '" +
                    (dir / "ruido.sql").string() + "' '" + db.Location() + "' >/dev/null";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("Cannot fill " + db.Location());
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
  auto end = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A small tmpfs over a folder for the length of a test; unmounted however the test ends.
class TTmpfs {
 public:
  TTmpfs(const std::filesystem::path& at, const std::string& size) : FAt(at) {
    std::filesystem::create_directories(at);
    FMounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~TTmpfs() {
    if (FMounted) ::umount2(FAt.c_str(), MNT_DETACH);
  }
  TTmpfs(const TTmpfs&) = delete;
  TTmpfs& operator=(const TTmpfs&) = delete;
  bool Mounted() const { return FMounted; }

 private:
  std::filesystem::path FAt;
  bool FMounted = false;
};

class ServiceFaults : public ::testing::Test {
 protected:
  static inline std::unique_ptr<test::TFbTestDatabase> FBig;
  static void SetUpTestSuite() {
    FBig = std::make_unique<test::TFbTestDatabase>("GRANDE.FDB");
    FillWithNoise(*FBig);
  }
  static void TearDownTestSuite() { FBig.reset(); }

  test::TFbWritableDir FProg{"faults"};
  test::TFakeWebService FWeb;
  test::TFaultProxy FProxy{"127.0.0.1", 10000};
  std::unique_ptr<TAzureBlobClient> FBlobs = test::AzuriteClient();
  std::string FContrato = NovoContrato();
  std::filesystem::path FSlot = FProg / "slot1";
  std::string FBase;  // this run's backup name, lower case
  std::string FOld;   // last week's archive

  void SetUp() override {
    TSettings shipped = test::ShippedSettings();
    std::string settings = test::ReadBytes(test::SourceDir() / "packaging" / "ZarvoSettings.ini");
    settings = TProfileIni::WriteInto(settings, "WebService", "Host", FWeb.Host());
    settings = TProfileIni::WriteInto(settings, "Firebird", "ServerBackupFolder", FProg.Path().string());
    settings =
        TProfileIni::WriteInto(settings, "Cloud", "BlobEndpoint",
                               "http://127.0.0.1:" + std::to_string(FProxy.Port()) + "/" + shipped.CloudAccountName());
    settings = TProfileIni::WriteInto(settings, "Platform", "UnitDir", (FProg / "units").string());
    test::WriteBytes(FProg / "ZarvoSettings.ini", settings);
    std::filesystem::create_directories(FSlot);
  }
  void TearDown() override {
    FProxy.Release();
    TCloudResponseInfo info;
    FBlobs->DeleteContainer(FContrato, info);
  }

  static std::string Row(int n, const std::string& location, const std::string& nome, const std::string& contrato) {
    std::string nn = "0" + std::to_string(n);
    return "Banco" + nn + "=" + location + "\r\nNomeBackup" + nn + "=" + nome + "\r\nAutentica" + nn + "=Nao\r\nWeb" +
           nn + "=N\r\nFilial" + nn + "=1\r\nContrato" + nn + "=" + contrato + "\r\nVersaoFB" + nn + "=\r\n";
  }
  // The configuration with slot 1 a few seconds ahead (or none); returns this run's name for a row.
  std::string Configure(const std::string& rows, bool slotDue, const std::string& nome = "grande") {
    auto at = SystemNow() + std::chrono::seconds(3);
    test::WriteBytes(FProg / "ZarvoBackup.ini", "[TFrmPrincipal]\r\n" + rows + "Backup=" + FSlot.string() +
                                                    "\r\nHora=" + (slotDue ? FormatTime(at) : "  :  :  ") +
                                                    "\r\nBackup2=\r\nHora2=  :  :  \r\nBackup3=\r\nHora3=  :  :  \r\n");
    static const char* kDays[] = {"dom", "seg", "ter", "qua", "qui", "sex", "sab"};
    return "1-01-" + std::string(kDays[ToLocal(at).WeekDay]) + "-" + LowerCase(nome);
  }
  std::unique_ptr<test::TChildProcess> Start() {
    return std::make_unique<test::TChildProcess>(
        (test::BinDir() / "ZarvoBackupService").string(), std::vector<std::string>{},
        std::vector<std::string>{"ZARVO_PROGRAM_DIR=" + FProg.Path().string(), "PATH=/usr/bin:/bin"});
  }

  std::vector<std::string> Blobs() { return test::BlobNames(*FBlobs, FContrato); }
  // The next case of a table starts on a container of its own.
  void NextContainer() {
    TCloudResponseInfo info;
    FBlobs->DeleteContainer(FContrato, info);
    FContrato = NovoContrato();
  }
  // Last week's set of FBase: two pieces and the manifest, as a run published it.
  void PutOldSet() {
    TCloudResponseInfo info;
    FBlobs->CreateContainer(FContrato, info);
    FOld = test::Pattern(5000000, 7);
    const std::string dir = FBase + "/";
    ASSERT_TRUE(
        FBlobs->PutBlockBlob(FContrato, dir + FBase + ".0001", FOld.substr(0, TEnvioAzure::kTamanhoParte), {}, info));
    ASSERT_TRUE(
        FBlobs->PutBlockBlob(FContrato, dir + FBase + ".0002", FOld.substr(TEnvioAzure::kTamanhoParte), {}, info));
    ASSERT_TRUE(
        FBlobs->PutBlockBlob(FContrato, dir + FBase + ".fmd", FBase + ".0001\r\n" + FBase + ".0002\r\n", {}, info));
  }
  std::optional<std::string> Joined(const std::string& dir) { return test::JoinedSet(*FBlobs, FContrato, dir, FBase); }
  std::optional<std::string> Published() { return Joined(FBase + "/"); }
  std::vector<std::string> Staged() {
    std::vector<std::string> r;
    for (const auto& b : Blobs())
      if (b.rfind(kStage, 0) == 0) r.push_back(b);
    return r;
  }
  std::string Archive() { return test::ReadBytes(FSlot / (FBase + ".zip")); }
  std::vector<std::string> RunLog() {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FProg / "LogBackup.log", ec)) return {};
    return SplitLines(test::ReadBytes(FProg / "LogBackup.log"));
  }
  bool Logged(const std::string& part) {
    auto log = RunLog();
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  bool RunEnded() { return Logged("Finalizado!") || Logged(" - Execução interrompida"); }
  std::vector<std::string> SlotFiles() {
    std::vector<std::string> r;
    for (const auto& e : std::filesystem::directory_iterator(FSlot)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }
  // The next start with no slot due: it settles what the killed run left, then is stopped.
  void RestartAndSettle() {
    Configure(Row(1, FBig->Location(), "grande", FContrato), false);
    auto service = Start();
    EXPECT_TRUE(WaitFor([&] { return Logged(" - Envio interrompido de " + FBase); }, std::chrono::seconds(60)))
        << ::testing::PrintToString(RunLog()) << ::testing::PrintToString(Blobs());
    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(std::chrono::seconds(30)), 0);
    EXPECT_TRUE(Logged("não terminou")) << ::testing::PrintToString(RunLog());
  }
};

// Compares a set's bytes without printing megabytes of them.
::testing::AssertionResult SameBytes(const std::optional<std::string>& got, const std::string& want) {
  if (got && *got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << (got ? "a set of " + std::to_string(got->size()) + " bytes"
                                               : "no complete set")
                                       << " where " << want.size() << " bytes were expected";
}

// Waits until the proxy has answered a PUT of each of the named pieces.
bool WaitAnswered(test::TFaultProxy& proxy, const std::vector<std::string>& pieces) {
  return WaitFor(
      [&] {
        auto ev = proxy.Events();
        return std::all_of(pieces.begin(), pieces.end(), [&](const std::string& p) {
          return std::any_of(ev.begin(), ev.end(), [&](const std::string& e) {
            return e.rfind("< PUT ", 0) == 0 && e.find(p + " 2") != std::string::npos;
          });
        });
      },
      std::chrono::seconds(30));
}

// The folder of the staged manifest (under its run's own root), or empty.
std::string StagedDirIn(const std::vector<std::string>& names, const std::string& base) {
  for (const auto& n : names)
    if (EndsText("/" + base + ".fmd", n)) return n.substr(0, n.size() - base.size() - 4);
  return "";
}

bool IsStagedPut(const std::string& method, const std::string& path, const char* what) {
  return method == "PUT" && path.find(".zarvo-staging") != std::string::npos && path.find(what) != std::string::npos;
}

TEST_F(ServiceFaults, AKillAtAnyMomentOfTheUploadLeavesACompleteSetAndTheNextStartSettlesIt) {
  static const struct {
    const char* Moment;
    const char* Held;                 // the request held when the service is killed
    std::vector<std::string> Before;  // pieces acknowledged before the kill
    bool Publication;                 // held: the first copy of the publication
    bool NewAfterRestart;             // this week's set is published after the next start
  } cases[] = {
      {"after the first piece", ".0002", {".0001"}, false, false},
      {"after a middle piece", ".0003", {".0001", ".0002"}, false, false},
      {"after the last piece", ".fmd", {".0001", ".0002", ".0003", ".0004"}, false, false},
      {"in the publication", ".0001", {}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Moment);
    FBase = Configure(Row(1, FBig->Location(), "grande", FContrato), true);
    PutOldSet();
    std::error_code ec;
    std::filesystem::remove(FProg / "LogBackup.log", ec);
    FProxy.Release();
    FProxy.SetHold(
        [&c](const std::string& method, const std::string& path, const httplib::Headers& h) {
          if (c.Publication) return h.count("x-ms-copy-source") > 0 && path.find(c.Held) != std::string::npos;
          return IsStagedPut(method, path, c.Held);
        },
        true);
    auto service = Start();
    std::string held = FProxy.WaitHeld(std::chrono::seconds(90));
    ASSERT_FALSE(held.empty()) << ::testing::PrintToString(RunLog());
    EXPECT_TRUE(WaitAnswered(FProxy, c.Before));
    service->Signal(SIGKILL);
    service->Wait(std::chrono::seconds(10));
    FProxy.Release();

    // Right after the kill: last week's set, or (in the publication) this week's staged one.
    if (c.Publication)
      EXPECT_TRUE(SameBytes(Joined(StagedDirIn(Staged(), FBase)), Archive()));
    else
      EXPECT_TRUE(SameBytes(Published(), FOld));

    FProxy.SetHold({});
    RestartAndSettle();
    EXPECT_TRUE(SameBytes(Published(), c.NewAfterRestart ? Archive() : FOld));
    EXPECT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
    // Only the archive stays in the slot folder: the pieces of the killed upload went.
    EXPECT_EQ(SlotFiles(), std::vector<std::string>{FBase + ".zip"});
    NextContainer();
  }
}

TEST_F(ServiceFaults, ASigtermInEveryPhaseEndsTheServiceCleanlyAndKeepsACompleteSet) {
  enum TTrigger { tgRunStarted, tgPacking, tgHeldPiece, tgHeldCopy };
  static const struct {
    const char* Phase;
    TTrigger Trigger;
    bool NewPublished;  // and the database's step ends as usual
  } cases[] = {
      {"server backup", tgRunStarted, false},
      {"packing", tgPacking, false},
      {"upload", tgHeldPiece, false},
      {"publication", tgHeldCopy, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Phase);
    FBase = Configure(Row(1, FBig->Location(), "grande", FContrato), true);
    PutOldSet();
    std::error_code ec;
    std::filesystem::remove(FProg / "LogBackup.log", ec);
    for (const auto& e : std::filesystem::directory_iterator(FSlot)) std::filesystem::remove(e.path(), ec);
    FProxy.SetHold({});
    if (c.Trigger == tgHeldPiece)
      FProxy.SetHold([](const std::string& m, const std::string& p, const httplib::Headers&) {
        return IsStagedPut(m, p, ".0002");
      });
    if (c.Trigger == tgHeldCopy)
      FProxy.SetHold(
          [](const std::string&, const std::string& p, const httplib::Headers& h) {
            return h.count("x-ms-copy-source") > 0 && p.find(".0001") != std::string::npos;
          },
          false);
    auto service = Start();
    bool hit = false;
    switch (c.Trigger) {
      case tgRunStarted:
        hit = WaitFor([&] { return std::filesystem::exists(FProg / "ExecucaoBackup.pendente"); },
                      std::chrono::seconds(30));
        break;
      case tgPacking:
        hit = WaitFor(
            [&] {
              for (const auto& e : std::filesystem::directory_iterator(FSlot))
                if (e.path().filename().string().find(".zip.tmp") != std::string::npos) return true;
              return false;
            },
            std::chrono::seconds(30));
        break;
      default:
        hit = !FProxy.WaitHeld(std::chrono::seconds(60)).empty();
    }
    ASSERT_TRUE(hit) << ::testing::PrintToString(RunLog());
    auto t0 = Clock::now();
    service->Signal(SIGTERM);
    // A held copy goes on only once the stop is surely under way (its wait is part of the time).
    if (c.Trigger == tgHeldCopy) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    FProxy.Release();
    EXPECT_EQ(service->Wait(std::chrono::seconds(60)), 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    std::cout << "SIGTERM during the " << c.Phase << ": the service ended after " << ms << " ms\n";
    RecordProperty(std::string("sigterm_ms_") + c.Phase, std::to_string(ms));

    EXPECT_EQ(Logged(" - Execução interrompida - o serviço foi parado"), !c.NewPublished)
        << ::testing::PrintToString(RunLog());
    EXPECT_EQ(Logged("Finalizado!"), c.NewPublished) << ::testing::PrintToString(RunLog());
    EXPECT_TRUE(SameBytes(Published(), c.NewPublished ? Archive() : FOld));
    // Nothing half-made stays beside the archive.
    for (const auto& f : SlotFiles()) EXPECT_EQ(f, FBase + ".zip") << f;
    NextContainer();
  }
}

TEST_F(ServiceFaults, ALogThatCannotBeWrittenStopsNothing) {
  test::TFbTestDatabase a("A.FDB"), b("B.FDB");
  FBase = Configure(Row(1, a.Location(), "primeira", FContrato) + Row(2, b.Location(), "segunda", FContrato), true,
                    "primeira");
  const std::string segunda = FBase.substr(0, FBase.size() - 8) + "segunda";
  // A directory where the log file should be: every write of the log fails.
  std::filesystem::create_directories(FProg / "LogBackup.log");
  auto service = Start();
  auto reports = [&] {
    size_t n = 0;
    for (const auto& r : FWeb.Requests()) n += r.Operation == "SetZarvoBackupEnvioZipSistema";
    return n;
  };
  EXPECT_TRUE(WaitFor([&] { return reports() == 2; }, std::chrono::seconds(90)));
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(std::chrono::seconds(30)), 0);
  EXPECT_TRUE(SameBytes(Published(), test::ReadBytes(FSlot / (FBase + ".zip"))));
  FBase = segunda;
  EXPECT_TRUE(SameBytes(Published(), test::ReadBytes(FSlot / (segunda + ".zip"))));
}

// The upload writes nothing beside the archive (each transfer reads its piece from it), so a
// slot folder that fills up once the archive is made takes nothing from the cloud copy.
TEST_F(ServiceFaults, ASlotFolderThatFillsUpAfterPackingStillPublishesTheArchiveAndReportsIt) {
  test::TFbTestDatabase small("P.FDB");
  TTmpfs tmpfs(FSlot, "2m");
  if (!tmpfs.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  FBase = Configure(Row(1, small.Location(), "pequena", FContrato), true, "pequena");
  PutOldSet();
  // The container is made just before the archive is cut: fill the folder at that moment.
  FProxy.SetHold(
      [](const std::string& m, const std::string& p, const httplib::Headers&) {
        return m == "PUT" && p.find(".zarvo-staging") == std::string::npos && p.find('/', 1) == p.rfind('/');
      },
      false);
  auto service = Start();
  ASSERT_FALSE(FProxy.WaitHeld(std::chrono::seconds(60)).empty()) << ::testing::PrintToString(RunLog());
  {
    std::ofstream filler(FSlot / "filler", std::ios::binary);
    std::string mb(1 << 16, 'f');
    while (filler.write(mb.data(), static_cast<std::streamsize>(mb.size()))) {
    }
  }
  FProxy.Release();
  EXPECT_TRUE(WaitFor([&] { return RunEnded(); }, std::chrono::seconds(60))) << ::testing::PrintToString(RunLog());
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(std::chrono::seconds(30)), 0);

  EXPECT_FALSE(Logged(" - EnviaBackupAzure - ")) << ::testing::PrintToString(RunLog());
  EXPECT_FALSE(Logged(" - Relatório não enviado - ")) << ::testing::PrintToString(RunLog());
  auto requests = FWeb.Requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                          [](const auto& r) { return r.Operation == "SetZarvoBackupEnvioZipSistema"; }));
  EXPECT_TRUE(SameBytes(Published(), Archive()));
  EXPECT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
  std::error_code ec;
  std::filesystem::remove(FSlot / "filler", ec);
  EXPECT_EQ(SlotFiles(), std::vector<std::string>{FBase + ".zip"});
}

}  // namespace
}  // namespace zarvo
