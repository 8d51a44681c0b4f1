// The transfer manager's registration, listener and waiting rules, with jobs that move
// nothing (the stores' real jobs are exercised against the emulators).
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "cloud/CloudConnection.h"
#include "cloud/CloudPopulator.h"
#include "cloud/CloudTransfer.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// A job that is registered by its constructor; Launch starts it on its own thread, where
// it waits for Release before it ends.
class TTestJob : public TCloudTransferJob {
 public:
  // Registration happens inside construction, since the tests see Size() at 1 right after building
  // a job. An empty release future lets Execute return at once, and raise makes it throw once it
  // is released.
  TTestJob(TCloudTransferManager& manager, std::shared_future<void> release = {}, bool raise = false)
      : TCloudTransferJob(tjtUPLOAD, "f", "c", "/tmp/none", nullptr, manager),
        FRelease(std::move(release)),
        FRaise(raise) {}

  // Start takes ownership of the job. The tests expect it registered before Start returns and
  // Execute to run on another thread.
  static void Launch(TCloudTransferManager& manager, std::shared_future<void> release, bool raise = false) {
    Start(std::make_unique<TTestJob>(manager, std::move(release), raise));
  }

 protected:
  void Execute() override {
    // Jobs built without a future never block here, which lets the registration tests construct
    // them on the test thread.
    if (FRelease.valid()) FRelease.wait();
    if (FRaise) throw std::runtime_error("broken");
  }

 private:
  // A shared_future lets several launched jobs wait on one promise, as the four raising jobs do.
  std::shared_future<void> FRelease;
  bool FRaise;
};

// What a listener saw: the job's status, the manager's size and the calling thread.
struct TSeen {
  TTransferJobStatus Status;
  int Size;
  std::thread::id Thread;
};

// The listener lambda captures this and the manager, so a TRecorder must outlive every
// notification sent to its listener. FLock guards FSeen because job threads and the test thread
// both reach it.
class TRecorder {
 public:
  explicit TRecorder(TCloudTransferManager& m)
      : FListener(MakeTransferJobListener([this, &m](TCloudTransferJob& j) {
          std::lock_guard lock(FLock);
          FSeen.push_back({j.JobStatus(), m.Size(), std::this_thread::get_id()});
        })) {}
  const TTransferJobUpdateListener& Listener() const { return FListener; }
  // A copy taken under the lock lets tests poll while job threads are still appending.
  std::vector<TSeen> Seen() {
    std::lock_guard lock(FLock);
    return FSeen;
  }

 private:
  std::mutex FLock;
  std::vector<TSeen> FSeen;
  TTransferJobUpdateListener FListener;
};

// Adding the same listener twice leads to one call per event. Constructing job gives (WAITING, 1)
// and constructing other gives (WAITING, 2). The first RemoveJob(&other) gives (WAITING, 1).
// Destroying job at the closing brace gives (WAITING, 0), while destroying other, already removed,
// sends nothing. Each size is the one after the change.
TEST(CloudTransferManager, RegistrationIsAnnouncedOnceAndSizeLeadsTheNews) {
  TCloudTransferManager m;
  TRecorder rec(m);
  m.AddListener(rec.Listener());
  m.AddListener(rec.Listener());  // registered once
  {
    TTestJob job(m);
    EXPECT_EQ(m.Size(), 1);
    EXPECT_TRUE(m.AddJob(&job));  // already registered: nobody told
    EXPECT_TRUE(m.AddJob(nullptr));
    TTestJob other(m);
    m.RemoveJob(&other);
    m.RemoveJob(&other);  // no longer registered: nobody told
    m.RemoveJob(nullptr);
    EXPECT_EQ(m.Size(), 1);
  }
  EXPECT_EQ(m.Size(), 0);
  auto seen = rec.Seen();
  static const struct {
    TTransferJobStatus Status;
    int Size;
  } expected[] = {{tjsWAITING, 1}, {tjsWAITING, 2}, {tjsWAITING, 1}, {tjsWAITING, 0}};
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].Status, expected[i].Status) << "notification " << i;
    EXPECT_EQ(seen[i].Size, expected[i].Size) << "notification " << i;
  }
}

// Each job sends two notices, one when it is constructed and one when it is destroyed. That is why
// each listener appears twice and why "second" runs although "first" threw.
TEST(CloudTransferManager, ListenersRunInOrderAndAFailingOneDoesNotStopTheNext) {
  TCloudTransferManager m;
  std::vector<std::string> calls;
  auto first = MakeTransferJobListener([&](TCloudTransferJob&) {
    calls.push_back("first");
    throw std::runtime_error("listener failed");
  });
  auto second = MakeTransferJobListener([&](TCloudTransferJob&) { calls.push_back("second"); });
  m.AddListener(first);
  m.AddListener(second);
  {
    TTestJob job(m);
    EXPECT_EQ(m.Size(), 1);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "first", "second"}));
  m.RemoveListener(first);
  calls.clear();
  { TTestJob job(m); }
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "second"}));
}

// A visitor is called in registration order, and its exception propagates out of ForEachJob.
TEST(CloudTransferManager, ForEachJobVisitsInOrderAndPassesAVisitorErrorOn) {
  TCloudTransferManager m;
  TTestJob a(m), b(m);
  std::vector<TCloudTransferJob*> visited;
  m.ForEachJob([&](TCloudTransferJob& j) { visited.push_back(&j); });
  EXPECT_EQ(visited, (std::vector<TCloudTransferJob*>{&a, &b}));
  EXPECT_THROW(m.ForEachJob([](TCloudTransferJob&) { throw std::runtime_error("visitor"); }), std::runtime_error);
  // The lock was released: another thread can register.
  std::thread([&] { TTestJob c(m); }).join();
  EXPECT_EQ(m.Size(), 2);
}

TEST(CloudTransferManager, AStartedJobRunsOnItsOwnThreadAndLeavesBeforeItsLastNotice) {
  TCloudTransferManager m;
  TRecorder rec(m);
  m.AddListener(rec.Listener());
  std::promise<void> release;
  TTestJob::Launch(m, release.get_future().share());
  EXPECT_EQ(m.Size(), 1);  // registered before the start returned
  // The job is parked on the unset promise, so the size cannot drop within 10 ms.
  EXPECT_FALSE(m.WaitForSizeBelow(1, 10ms));
  release.set_value();
  ASSERT_TRUE(m.WaitForSizeBelow(1, 30s));
  // The last notice may still be on its way.
  for (int i = 0; i < 3000 && rec.Seen().size() < 2; ++i) std::this_thread::sleep_for(1ms);
  auto seen = rec.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Status, tjsWAITING);
  EXPECT_EQ(seen[0].Size, 1);
  EXPECT_EQ(seen[0].Thread, std::this_thread::get_id());
  EXPECT_EQ(seen[1].Status, tjsFINISHED);
  EXPECT_EQ(seen[1].Size, 0);
  // The job thread sends the finished notice with the size already at 0.
  EXPECT_NE(seen[1].Thread, std::this_thread::get_id());
}

TEST(CloudTransferManager, AJobThatRaisesStillFinishesAndLeaves) {
  TCloudTransferManager m;
  TRecorder rec(m);
  m.AddListener(rec.Listener());
  std::promise<void> release;
  auto released = release.get_future().share();
  // The promise is set before any launch, so each job throws as soon as it runs.
  release.set_value();
  for (int i = 0; i < 4; ++i) TTestJob::Launch(m, released, true);
  ASSERT_TRUE(m.WaitForSizeBelow(1, 30s));
  // Eight notices are expected, two for each of the four jobs.
  for (int i = 0; i < 3000 && rec.Seen().size() < 8; ++i) std::this_thread::sleep_for(1ms);
  int finished = 0;
  for (const auto& s : rec.Seen()) finished += s.Status == tjsFINISHED;
  EXPECT_EQ(finished, 4);
}

TEST(CloudTransferManager, AJobOutlivingItsManagerSkipsItsUnregistration) {
  auto m = std::make_unique<TCloudTransferManager>();
  int calls = 0;
  auto listener = MakeTransferJobListener([&](TCloudTransferJob&) { ++calls; });
  m->AddListener(listener);
  auto job = std::make_unique<TTestJob>(*m);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(job->Terminated());
  // Destroying the manager marks the still-alive job Terminated. Destroying the job afterwards
  // then sends no unregistration notice, so calls stays at 1.
  m.reset();
  EXPECT_TRUE(job->Terminated());
  job.reset();
  EXPECT_EQ(calls, 1);
}

// Each account counts and waits for its own jobs: a busy connection does not hold back the
// uploads of another, and each carries the options it was made with.
TEST(CloudTransferManager, EachConnectionCountsItsOwnJobs) {
  // Each connection carries its own Transfers manager. With the BackupService options,
  // FlatPrefixMode is set, and with the ConfigProgram options it is not.
  TCloudConnection busy("busy", "acc", "a2V5", cctAzure, {}, TCloudOptions::BackupService());
  TCloudConnection idle("idle", "acc", "key", cctAmazon, {}, TCloudOptions::ConfigProgram());
  auto busyStore = CreatePopulator(&busy);
  auto idleStore = CreatePopulator(&idle);
  std::promise<void> release;
  TTestJob::Launch(*busy.Connection().Transfers, release.get_future().share());
  EXPECT_TRUE(busyStore->MonitorBackup(1));
  EXPECT_FALSE(idleStore->MonitorBackup(1));
  // With a 0 ms timeout, WaitForSizeBelow reports the current count without waiting.
  EXPECT_TRUE(idleStore->Transfers().WaitForSizeBelow(1, 0ms));
  EXPECT_FALSE(busyStore->Transfers().WaitForSizeBelow(1, 0ms));
  EXPECT_TRUE(busy.Connection().Options.FlatPrefixMode);
  EXPECT_FALSE(idle.Connection().Options.FlatPrefixMode);
  release.set_value();
  // Releasing and waiting lets the job thread end before the connections are destroyed.
  EXPECT_TRUE(busyStore->Transfers().WaitForSizeBelow(1, 60s));
}

}  // namespace
}  // namespace zarvo
