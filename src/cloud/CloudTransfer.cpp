#include "cloud/CloudTransfer.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "cloud/CloudPopulator.h"

namespace zarvo {

// Shared by a manager and the jobs it registered; outlives the manager while jobs run.
struct TTransferManagerState {
  std::recursive_mutex JobLock;
  std::recursive_mutex ListenerLock;
  std::vector<TCloudTransferJob*> Jobs;               // not owned, in registration order
  std::vector<TTransferJobUpdateListener> Listeners;  // in registration order
  bool Closed = false;                                // the manager is gone

  // The job count, kept apart so that it can be read and waited on without the job lock.
  mutable std::mutex CountLock;
  mutable std::condition_variable CountChanged;
  std::atomic<int> Count{0};

  void SetCount(int n) {
    {
      std::lock_guard lock(CountLock);
      Count = n;
    }
    CountChanged.notify_all();
  }

  void Notify(TCloudTransferJob& job) {
    std::lock_guard lock(ListenerLock);
    // A copy: a listener may add or remove listeners (the lock is re-entrant).
    auto listeners = Listeners;
    for (const auto& l : listeners) {
      try {
        (*l)(job);
      } catch (...) {
        // A failing listener must not stop the others or the job.
      }
    }
  }

  bool Add(TCloudTransferJob* job) {
    if (!job) return true;
    {
      std::lock_guard lock(JobLock);
      if (Closed || std::find(Jobs.begin(), Jobs.end(), job) != Jobs.end()) return true;
      Jobs.push_back(job);
      SetCount(static_cast<int>(Jobs.size()));
    }
    Notify(*job);
    return true;
  }

  void Remove(TCloudTransferJob* job) {
    if (!job) return;
    {
      std::lock_guard lock(JobLock);
      auto it = std::find(Jobs.begin(), Jobs.end(), job);
      if (it == Jobs.end()) return;
      Jobs.erase(it);
      SetCount(static_cast<int>(Jobs.size()));
    }
    Notify(*job);
  }

  void ForEach(const TTransferJobVisitor& visitor) {
    std::lock_guard lock(JobLock);
    auto jobs = Jobs;
    for (TCloudTransferJob* j : jobs) visitor(*j);
  }
};

// ---- TCloudTransferJob ----

TCloudTransferJob::TCloudTransferJob(TTransferJobType JobType, std::string FileName, std::string ContainerName,
                                     std::string LocalFilePath, TCloudPopulator* Populator,
                                     TCloudTransferManager& Manager)
    : FLocalFilePath(std::move(LocalFilePath)),
      FContainerName(std::move(ContainerName)),
      FFileName(std::move(FileName)),
      FJobType(JobType),
      FPopulator(Populator),
      FManagerState(Manager.FState) {
  if (FPopulator) FPopulator->JobStarted();
  FManagerState->Add(this);
}

TCloudTransferJob::~TCloudTransferJob() {
  FManagerState->Remove(this);
  // Last touch of the populator: from here on it may be destroyed.
  if (FPopulator) FPopulator->JobEnded();
}

void TCloudTransferJob::Log(const std::string& Msg, TCloudLoggerType MsgType) const {
  if (FPopulator) FPopulator->Log(Msg, MsgType);
}

void TCloudTransferJob::Run() {
  FJobStatus = tjsRUNNING;
  try {
    Execute();
  } catch (const std::exception& e) {
    // A transfer that broke off is a failure, not a success.
    Log(e.what(), cltError);
  } catch (...) {
    Log("Transfer failed", cltError);
  }
  FJobStatus = tjsFINISHED;
}

namespace {
// Job threads still running, for a process that ends only after its last one.
std::mutex gThreadsLock;
std::condition_variable gThreadsEnded;
int gThreads = 0;
}  // namespace

void TCloudTransferJob::Start(std::unique_ptr<TCloudTransferJob> job) {
  {
    std::lock_guard lock(gThreadsLock);
    ++gThreads;
  }
  try {
    std::thread([job = std::move(job)]() mutable {
      job->Run();
      job.reset();
      // The thread's crypto state goes now, not after the process may have ended.
      OPENSSL_thread_stop();
      std::lock_guard lock(gThreadsLock);
      if (--gThreads == 0) gThreadsEnded.notify_all();
    }).detach();
  } catch (...) {
    std::lock_guard lock(gThreadsLock);
    --gThreads;
    throw;
  }
}

bool TCloudTransferJob::WaitForThreads(std::chrono::milliseconds timeout) {
  std::unique_lock lock(gThreadsLock);
  return gThreadsEnded.wait_for(lock, timeout, [] { return gThreads == 0; });
}

// ---- TCloudTransferManager ----

TCloudTransferManager::TCloudTransferManager() : FState(std::make_shared<TTransferManagerState>()) {}

TCloudTransferManager::~TCloudTransferManager() {
  {
    std::lock_guard lock(FState->ListenerLock);
    FState->Listeners.clear();
  }
  FState->ForEach([](TCloudTransferJob& j) { j.Terminate(); });
  std::lock_guard lock(FState->JobLock);
  FState->Jobs.clear();
  FState->Closed = true;
  FState->SetCount(0);
}

int TCloudTransferManager::Size() const { return FState->Count; }

bool TCloudTransferManager::AddJob(TCloudTransferJob* Job) { return FState->Add(Job); }

void TCloudTransferManager::RemoveJob(TCloudTransferJob* Job) { FState->Remove(Job); }

void TCloudTransferManager::ForEachJob(const TTransferJobVisitor& AVisitor) { FState->ForEach(AVisitor); }

void TCloudTransferManager::AddListener(const TTransferJobUpdateListener& Listener) {
  if (!Listener) return;
  std::lock_guard lock(FState->ListenerLock);
  auto& l = FState->Listeners;
  if (std::find(l.begin(), l.end(), Listener) == l.end()) l.push_back(Listener);
}

void TCloudTransferManager::RemoveListener(const TTransferJobUpdateListener& Listener) {
  std::lock_guard lock(FState->ListenerLock);
  auto& l = FState->Listeners;
  l.erase(std::remove(l.begin(), l.end(), Listener), l.end());
}

bool TCloudTransferManager::WaitForSizeBelow(int n, std::chrono::milliseconds maxWait) const {
  std::unique_lock lock(FState->CountLock);
  return FState->CountChanged.wait_for(lock, maxWait, [&] { return FState->Count < n; });
}

}  // namespace zarvo
