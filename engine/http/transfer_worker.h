#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/http/curl_handles.h"
#include "engine/http/http_types.h"
#include "engine/http/transfer_plan.h"

namespace engine {

// What the worker tells the main thread about a transfer.
struct TransferEvent {
  enum class Kind { Started, Progress, Completed };
  Kind kind = Kind::Started;
  std::uint64_t id = 0;
  std::int64_t downloaded = 0;                     // Progress
  std::int64_t total = 0;                          // Progress; 0 while unknown
  RequestOutcome outcome = RequestOutcome::Error;  // Completed
  int statusCode = 0;                              // Completed and Finished
  std::vector<std::uint8_t> body;                  // Completed and Finished
  std::string errorText;                           // Completed otherwise
  bool writeFailed = false;                        // Completed: the body file could not be written
};

// Runs transfers on one thread of its own with libcurl's multi interface.
//
// Threads: `Start`, `Cancel` and `TakeEvents` may be called from any thread;
// the main thread is the intended caller. Everything curl does happens on the
// worker thread. Each started transfer yields exactly one Completed event, with
// Started and Progress events before it; the transfers of a stopped group
// (see `RequestGroup`) complete as Aborted, after the one whose failed write
// stopped it; Progress events that the main thread
// has not yet taken are merged into the latest. The destructor stops the
// thread, abandons transfers in flight and drops events not taken.
class TransferWorker {
 public:
  TransferWorker();
  ~TransferWorker();
  TransferWorker(const TransferWorker&) = delete;
  TransferWorker& operator=(const TransferWorker&) = delete;

  void Start(TransferPlan plan);
  // Ends the transfer as `Aborted` unless it has already completed.
  void Cancel(std::uint64_t id);
  std::vector<TransferEvent> TakeEvents();

 private:
  struct Transfer;

  void Run();
  void TakeCommands();
  void StartWaiting();
  void Launch(Transfer& transfer);
  void CollectFinished();
  // Ends every transfer of a stopped group as `Aborted`.
  void AbortStoppedGroups();
  // Finishes the body of a complete response, unless its group stopped.
  bool FinishBody(Transfer& transfer);
  void ExpireOverdue();
  void Complete(Transfer& transfer, RequestOutcome outcome, std::string errorText);
  void Post(TransferEvent event);
  void PostProgress(Transfer& transfer, std::int64_t downloaded, std::int64_t total);
  int WaitMilliseconds();

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* transfer);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* transfer);
  static int OnProgress(void* transfer, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t, curl_off_t);
  static int OnConnected(void* transfer, char*, char*, int, int);

  // Shared with callers, under `mutex_`.
  std::mutex mutex_;
  std::vector<TransferPlan> toStart_;
  std::vector<std::uint64_t> toCancel_;
  std::vector<TransferEvent> events_;
  std::unordered_map<std::uint64_t, std::size_t> progressEventAt_;  // id -> index in events_
  std::atomic<bool> stopping_{false};

  // Worker thread only.
  curl::Multi multi_;
  curl::Share share_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
  std::unordered_map<std::string, int> activePerServer_;
  std::uint64_t nextSequence_ = 0;
  int hostLimitInCurl_ = 0;

  std::thread thread_;  // last, so it starts after everything it uses exists
};

}  // namespace engine
