// Transfer jobs of the stores: failures logged once, broken connections, the configuration
// program's content digest, listeners, MonitorBackup and stores outliving their jobs.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "cloud/AzurePopulator.h"
#include "cloud/CloudOptions.h"
#include "integration/CloudTestSupport.h"
#include "support/Loopback.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

using test::ClosedPort;

// A blob endpoint on loopback that accepts every upload and keeps its headers.
class TRecordingEndpoint {
 public:
  // Registers a catch-all PUT handler, binds a free loopback port and serves on its own thread;
  // the constructor returns only once is_running reports true, so a test's first upload never
  // meets a port that is not yet listening.
  TRecordingEndpoint() {
    // Every PUT overwrites the headers and body kept from the previous one, so the getters always
    // describe the latest upload only, and every request is answered 201.
    FServer.Put(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on the server's thread while tests read through the getters on theirs, so
      // both sides take FLock.
      std::lock_guard lock(FLock);
      FHeaders = req.headers;
      FBody = req.body;
      res.status = 201;
    });
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    while (!FServer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop makes listen_after_bind return, which is what lets join finish; joining first would block
  // for good.
  ~TRecordingEndpoint() {
    FServer.stop();
    FThread.join();
  }
  // The "/acct" segment stands in the account's place in the path, the same form used for the
  // closed-port endpoint.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/acct"; }
  bool HasHeader(const std::string& name) {
    std::lock_guard lock(FLock);
    return FHeaders.count(name) != 0;
  }
  // An absent header reads as an empty string here; HasHeader is what tells a missing header from
  // an empty one.
  std::string Header(const std::string& name) {
    std::lock_guard lock(FLock);
    auto it = FHeaders.find(name);
    return it == FHeaders.end() ? std::string() : it->second;
  }
  std::string Body() {
    std::lock_guard lock(FLock);
    return FBody;
  }

 private:
  httplib::Server FServer;
  int FPort = 0;
  std::thread FThread;
  std::mutex FLock;
  httplib::Headers FHeaders;
  std::string FBody;
};

// A job that is only registered (never started): it holds a place in the manager.
class THeldJob : public TCloudTransferJob {
 public:
  // Execute does nothing and the job is never started; MonitorBackupCountsTheJobs relies on each
  // such job leaving the manager when its object is destroyed at the end of a case.
  explicit THeldJob(TCloudTransferManager& manager) : TCloudTransferJob(tjtDOWNLOAD, "f", "c", "", nullptr, manager) {}

 protected:
  void Execute() override {}
};

class TransferJobTest : public ::testing::Test {
 protected:
  // Jobs are waited for before containers are deleted, so no upload or download still runs into a
  // vanishing container; deletion results are not checked.
  void TearDown() override {
    WaitForTransfers();
    TCloudResponseInfo info;
    // Store may have been replaced during the test, so deletion goes through whichever store is
    // current; Created holds every name NewContainer made.
    if (Store)
      for (const auto& c : Created) Store->Service().DeleteContainer(c, info);
  }

  // A store on the given endpoint (Azurite by default) with the recording logger.
  std::unique_ptr<TAzurePopulator> MakeStore(const std::string& endpoint = "", const TCloudOptions& options = {}) {
    // Starts from the emulator endpoints in the test settings and swaps only the blob endpoint, so
    // a test can aim at the recording server or at a closed port.
    TCloudEndpoints e = TCloudEndpoints::FromSettings(Cfg.Settings());
    if (!endpoint.empty()) e.BlobEndpoint = endpoint;
    // Connections live in Conns for the whole test: the store holds a reference into its
    // connection's info, and WaitForTransfers walks every connection made here.
    Conns.push_back(std::make_unique<TCloudConnection>("t", Cfg.Settings().CloudAccountName(),
                                                       Cfg.Settings().CloudAccountKey(), cctAzure, e, options));
    // The connection was built as cctAzure, and the cast relies on its info being the Azure kind.
    auto s = std::make_unique<TAzurePopulator>(static_cast<TAzureConnectionInfo&>(Conns.back()->Connection()));
    s->SetLogger(Log.Logger());
    return s;
  }
  // Names are unique per process and call, for example "t-4242-0"; each is recorded right away so
  // TearDown removes it even after a failed expectation.
  std::string NewContainer() {
    std::string name = test::UniqueName("t");
    TCloudResponseInfo info;
    EXPECT_TRUE(Store->Service().CreateContainer(name, info)) << info.StatusMessage;
    Created.push_back(name);
    return name;
  }
  // Until no connection of the test has a job left.
  void WaitForTransfers() {
    for (const auto& c : Conns) test::WaitForTransfers(*c);
  }
  // The file is written under the test's temp directory but described by its bare name, which
  // becomes its name in the store.
  TLocalFile LocalFile(const std::string& name, const std::string& content) {
    test::WriteBytes(Dir / name, content);
    return TLocalFile::Create(name, (Dir / name).string(), lftFile);
  }

  test::TCloudTestSettings Cfg;
  std::vector<std::unique_ptr<TCloudConnection>> Conns;
  test::TLogRecorder Log;
  test::TTempDir Dir{"zarvo-transfer"};
  std::vector<std::string> Created;
  // Declared after Cfg, Conns and Log so those exist when MakeStore runs here; being last it is
  // also destroyed first, before the connections it refers to.
  std::unique_ptr<TAzurePopulator> Store = MakeStore();
};

TEST_F(TransferJobTest, AFailedTransferLogsTheServiceMessageOnceAGoodOneNothing) {
  const std::string c = NewContainer();
  const struct {
    std::string Container;
    TTransferJobType Type;
    std::vector<std::string> Errors;
  } cases[] = {
      {c, tjtUPLOAD, {}},
      {c, tjtDOWNLOAD, {}},
      {"no-such-" + c, tjtUPLOAD, {"The specified container does not exist."}},
      {c, tjtDOWNLOAD, {"The specified blob does not exist."}},  // after the blob is gone
  };
  TLocalFile file = LocalFile("f.txt", "content");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& cs = cases[i];
    TCloudFilesRef files;
    // SetPath picks the container all later uploads and downloads use; case 2 names one that was
    // never created.
    Store->SetPath(cs.Container, "", files);
    Log.Clear();
    // Case 3 deletes the blob uploaded in case 0, so its download meets a missing blob.
    if (i == 3) {
      TCloudResponseInfo info;
      ASSERT_TRUE(Store->Service().DeleteBlob(c, "f.txt", info));
    }
    if (cs.Type == tjtUPLOAD) {
      EXPECT_TRUE(Store->UploadFile(file, "")) << i;
    } else {
      // Removes the copy left by case 1 so the existence check below reflects this case alone.
      fs::remove(Dir / "dl" / "f.txt");
      EXPECT_TRUE(Store->DownloadFile(TCloudFile::Create("f.txt", c, "", cftFile, {}), (Dir / "dl").string())) << i;
    }
    WaitForTransfers();
    // A failed job logs the service's message exactly once; a good one logs no error at all.
    EXPECT_EQ(Log.Of(cltError), cs.Errors) << "case " << i;
    if (cs.Type == tjtDOWNLOAD) {
      // The local file exists only after a download that logged no error.
      EXPECT_EQ(fs::exists(Dir / "dl" / "f.txt"), cs.Errors.empty()) << "case " << i;
    }
  }
}

TEST_F(TransferJobTest, ABrokenConnectionIsLoggedAndTheJobStillEnds) {
  // ClosedPort gives a loopback port with nothing listening, so each request fails at connect
  // time.
  auto store = MakeStore("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/acct");
  TCloudFilesRef files;
  EXPECT_THROW(store->SetPath("c", "", files), EHttpTransport);  // synchronous calls raise
  TLocalFile file = LocalFile("f.txt", "content");
  static const struct { TTransferJobType Type; } cases[] = {{tjtUPLOAD}, {tjtDOWNLOAD}};
  for (const auto& cs : cases) {
    Log.Clear();
    // The calls still return true: a transfer's failure only shows later, in the log.
    if (cs.Type == tjtUPLOAD)
      EXPECT_TRUE(store->UploadFile(file, ""));
    else
      EXPECT_TRUE(store->DownloadFile(TCloudFile::Create("f.txt", "c", "", cftFile, {}), (Dir / "dl").string()));
    WaitForTransfers();
    auto errors = Log.Of(cltError);
    // Each job logs one error, and it names the host it could not reach.
    ASSERT_EQ(errors.size(), 1u) << "type " << cs.Type;
    EXPECT_NE(errors[0].find("127.0.0.1"), std::string::npos) << errors[0];
  }
  EXPECT_FALSE(fs::exists(Dir / "dl" / "f.txt"));
}

TEST_F(TransferJobTest, BothProgramsUploadsCarryTheContentDigest) {
  TRecordingEndpoint endpoint;
  TLocalFile file = LocalFile("abc.txt", "abc");
  static const struct {
    TCloudOptions Options;
    bool Expected;
  } cases[] = {{TCloudOptions::ConfigProgram(), true}, {TCloudOptions::BackupService(), true}, {{}, false}};
  for (const auto& cs : cases) {
    // A new store per case on the same recording endpoint, so each case's upload replaces what the
    // endpoint kept from the previous one.
    auto store = MakeStore(endpoint.Url(), cs.Options);
    Log.Clear();
    TCloudFilesRef files;
    EXPECT_TRUE(store->UploadFile(file, ""));
    WaitForTransfers();
    EXPECT_EQ(Log.Of(cltError), std::vector<std::string>{});
    EXPECT_EQ(endpoint.Body(), "abc");
    EXPECT_EQ(endpoint.HasHeader("x-ms-blob-content-md5"), cs.Expected) << cs.Options.UploadContentMd5;
    if (cs.Expected) {
      // Checked by the service on arrival, and kept for the downloads to be checked against.
      EXPECT_EQ(endpoint.Header("Content-MD5"), "kAFQmDzST7DWlj99KOF/cg==");
      EXPECT_EQ(endpoint.Header("x-ms-blob-content-md5"), "kAFQmDzST7DWlj99KOF/cg==");
    }
  }

  // The emulator checks the digest and accepts it.
  Store = MakeStore("", TCloudOptions::ConfigProgram());
  const std::string c = NewContainer();
  TCloudFilesRef files;
  Store->SetPath(c, "", files);
  Log.Clear();
  EXPECT_TRUE(Store->UploadFile(file, ""));
  WaitForTransfers();
  EXPECT_EQ(Log.Of(cltError), std::vector<std::string>{});
  TCloudResponseInfo info;
  // The listed properties come as "name=value" strings, and the digest sent with the upload must
  // be among them.
  auto items = Store->Service().ListBlobs(c, {}, info);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  const auto& props = items->front().Properties;
  EXPECT_NE(std::find(props.begin(), props.end(), "Content-MD5=kAFQmDzST7DWlj99KOF/cg=="), props.end());
}

TEST_F(TransferJobTest, ListenersHearOfTheJobOnTheCallersThreadAndAgainWhenItHasLeft) {
  struct TSeen {
    TTransferJobStatus Status;
    int Size;
    bool CallerThread;
    std::string FileName;
  };
  std::mutex lock;
  std::vector<TSeen> seen;
  // Size is read inside the listener, so each record shows how many jobs the manager held when it
  // was called.
  auto& manager = Store->Transfers();
  const auto caller = std::this_thread::get_id();
  // Calls arrive on the caller's thread and on a worker thread, so appends are guarded by lock.
  auto listener = MakeTransferJobListener([&](TCloudTransferJob& j) {
    std::lock_guard l(lock);
    seen.push_back({j.JobStatus(), manager.Size(), std::this_thread::get_id() == caller, j.FileName()});
  });
  manager.AddListener(listener);
  const std::string c = NewContainer();
  TCloudFilesRef files;
  Store->SetPath(c, "p", files);
  EXPECT_TRUE(Store->UploadFile(LocalFile("f.txt", "x"), ""));
  WaitForTransfers();
  // WaitForTransfers does not wait for the finished notification, so the test polls up to 3000
  // one-millisecond sleeps for the second record.
  for (int i = 0; i < 3000; ++i) {
    {
      std::lock_guard l(lock);
      if (seen.size() >= 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Removed before the checks so no further call appends while the records are examined.
  manager.RemoveListener(listener);
  std::lock_guard l(lock);
  ASSERT_EQ(seen.size(), 2u);
  // The first call is on the caller's thread with the job waiting and counted, and its file name
  // joins the path "p" set above with the local name.
  EXPECT_EQ(seen[0].Status, tjsWAITING);
  EXPECT_EQ(seen[0].Size, 1);
  EXPECT_TRUE(seen[0].CallerThread);
  EXPECT_EQ(seen[0].FileName, "p/f.txt");
  // The second comes from another thread once the job is finished and no longer counted.
  EXPECT_EQ(seen[1].Status, tjsFINISHED);
  EXPECT_EQ(seen[1].Size, 0);
  EXPECT_FALSE(seen[1].CallerThread);
}

TEST_F(TransferJobTest, MonitorBackupCountsTheJobs) {
  static const struct {
    int Jobs, Qtde;
    bool Expected;
  } cases[] = {{3, 3, true}, {2, 3, false}, {1, 1, true}, {0, 1, false}, {4, 3, true}};
  for (const auto& cs : cases) {
    std::vector<std::unique_ptr<THeldJob>> jobs;
    // Held jobs live in a vector scoped to one case, so each case starts with none of the previous
    // case's jobs registered.
    for (int i = 0; i < cs.Jobs; ++i) jobs.push_back(std::make_unique<THeldJob>(Store->Transfers()));
    EXPECT_EQ(Store->MonitorBackup(cs.Qtde), cs.Expected) << cs.Jobs << " jobs, Qtde " << cs.Qtde;
  }
}

TEST_F(TransferJobTest, AStoreWaitsForItsJobsBeforeItGoes) {
  const std::string c = NewContainer();
  TCloudFilesRef files;
  Store->SetPath(c, "", files);
  // Six 50000-byte files, each of a different letter, are queued without waiting, so jobs can
  // still be running when the store is reset.
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(Store->UploadFile(LocalFile("f" + std::to_string(i), std::string(50000, 'a' + i)), ""));
  // The manager is read after the store is gone, so this reference must stay valid beyond the
  // store.
  auto& transfers = Store->Transfers();
  // The replacement store sits on its own new connection and is used afterwards to list the blobs
  // and clean up.
  auto service = MakeStore();
  Store.reset();  // must not return while its jobs use it
  // No job left right after reset shows the store's destruction waited for all six.
  EXPECT_EQ(transfers.Size(), 0);
  Store = std::move(service);
  TCloudResponseInfo info;
  auto items = Store->Service().ListBlobs(c, {}, info);
  ASSERT_TRUE(items);
  // All six uploads arrived, and none logged an error.
  EXPECT_EQ(items->size(), 6u);
  EXPECT_EQ(Log.Of(cltError), std::vector<std::string>{});
}

}  // namespace
}  // namespace zarvo
