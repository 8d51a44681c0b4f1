// Transfer jobs and their manager. A job is a detached thread that owns its job object and
// moves one file between a local path and one cloud object; it registers with a manager when
// constructed (on the caller's thread) and unregisters as it is destroyed (on its own thread).
// The manager keeps the jobs that exist and the listeners told of each registration and
// unregistration; every member may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "cloud/CloudFiles.h"
#include "cloud/CloudLogger.h"

namespace zarvo {

class TCloudPopulator;
class TCloudTransferManager;
struct TTransferManagerState;

class TCloudTransferJob {
 public:
  virtual ~TCloudTransferJob();
  TCloudTransferJob(const TCloudTransferJob&) = delete;
  TCloudTransferJob& operator=(const TCloudTransferJob&) = delete;

  // Fixed before the thread starts, so readable from any thread.
  const std::string& LocalFilePath() const { return FLocalFilePath; }
  const std::string& ContainerName() const { return FContainerName; }
  const std::string& FileName() const { return FFileName; }
  TTransferJobType JobType() const { return FJobType; }
  TTransferJobStatus JobStatus() const { return FJobStatus; }
  // Asked of running jobs when their manager goes away; a transfer under way still runs to
  // its end.
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }

  // Waits until every job thread of the process has ended (a program's last step); false
  // when some still run after the time-out.
  static bool WaitForThreads(std::chrono::milliseconds timeout);

 protected:
  // Registers the job with Manager (status tjsWAITING). Populator is used for Log and must
  // outlive the job; it may be null (messages are then dropped).
  TCloudTransferJob(TTransferJobType JobType, std::string FileName, std::string ContainerName,
                    std::string LocalFilePath, TCloudPopulator* Populator, TCloudTransferManager& Manager);

  // The transfer. An exception it raises is logged as one cltError line by the caller.
  virtual void Execute() = 0;
  void Log(const std::string& Msg, TCloudLoggerType MsgType) const;

  // Starts the thread that runs the job and then destroys it. If no thread can be started,
  // the job is destroyed at once (and unregistered) and the error reaches the caller.
  static void Start(std::unique_ptr<TCloudTransferJob> job);

 private:
  void Run();

  std::string FLocalFilePath;
  std::string FContainerName;
  std::string FFileName;
  TTransferJobType FJobType;
  std::atomic<TTransferJobStatus> FJobStatus{tjsWAITING};
  std::atomic<bool> FTerminated{false};
  TCloudPopulator* FPopulator;
  std::shared_ptr<TTransferManagerState> FManagerState;
};

using TTransferJobVisitor = std::function<void(TCloudTransferJob& Job)>;
// Listeners are held by reference and compared by identity (the same pointer).
using TTransferJobUpdateListener = std::shared_ptr<const std::function<void(TCloudTransferJob& Job)>>;

inline TTransferJobUpdateListener MakeTransferJobListener(std::function<void(TCloudTransferJob& Job)> fn) {
  return std::make_shared<const std::function<void(TCloudTransferJob & Job)>>(std::move(fn));
}

// The job list and the listener list, one re-entrant lock each. Each connection owns one
// (TCloudConnectionInfo::Transfers), shared by the stores built over it. Its state is shared
// with the jobs it registered, so a job that ends after the manager is gone skips its
// unregistration safely.
class TCloudTransferManager {
 public:
  TCloudTransferManager();
  // Drops the listeners, asks every job to terminate and forgets the jobs.
  ~TCloudTransferManager();
  TCloudTransferManager(const TCloudTransferManager&) = delete;
  TCloudTransferManager& operator=(const TCloudTransferManager&) = delete;

  int Size() const;
  bool AddJob(TCloudTransferJob* Job);
  void RemoveJob(TCloudTransferJob* Job);
  void ForEachJob(const TTransferJobVisitor& AVisitor);
  void AddListener(const TTransferJobUpdateListener& Listener);
  void RemoveListener(const TTransferJobUpdateListener& Listener);

  // Waits until fewer than n jobs exist, at most maxWait; true when that is so.
  bool WaitForSizeBelow(int n, std::chrono::milliseconds maxWait) const;

 private:
  friend class TCloudTransferJob;
  std::shared_ptr<TTransferManagerState> FState;
};

}  // namespace zarvo
