#pragma once

#include <any>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "shell/core/base.h"
#include "shell/core/noti_data.h"

namespace Kestrel {

// The framework's background-work manager: one worker thread that runs the
// work items posted to it, one at a time, in the order they were posted.
//
// Threads: `AddEvent` and the frame hooks run on the main thread. Work runs
// on the worker thread; it reports through `Progress`, which sends
// "UpdateExtract", "UpdateDownload" and "UpdateProgress" from the worker
// thread through the controller singleton (receivers run on the worker
// thread). The done callback runs on the main thread, in the manager's frame
// update after the work ended.
//
// Lifetime: the worker starts when the manager is created and stops when it
// is destroyed; work not yet started is dropped, a running item is waited
// for, and done callbacks not yet delivered are dropped. An exception from a
// work item is written to the engine's log as an error naming its key; its
// done callback is not called.
class ThreadManager : public Manager {
 public:
  // What a work item may report while it runs; worker thread only.
  class Progress {
   public:
    void ReportExtract(std::any body);   // sends "UpdateExtract"
    void ReportDownload(std::any body);  // sends "UpdateDownload"
    void ReportProgress(std::any body);  // sends "UpdateProgress"
  };

  // The work for one event: runs on the worker thread; its result becomes
  // the `evParam` of the NotiData handed to the done callback.
  using Work = std::function<std::any(const ThreadEvent& event, Progress& progress)>;
  // Receives NotiData{event.Key, result} on the main thread.
  using Done = std::function<void(const NotiData& data)>;

  ~ThreadManager() override;

  void AddEvent(ThreadEvent event, Work work, Done done = {});
  // Items posted and not yet finished (queued or running).
  std::size_t PendingCount() const;
  // Blocks until every posted item has finished on the worker; its done
  // callback then waits for the next frame update. Main thread; never call it
  // from a work item or a receiver of the worker's messages.
  void WaitUntilIdle();

  void OnCreate() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  struct Item {
    ThreadEvent event;
    Work work;
    Done done;
  };
  struct Finished {
    Done done;
    NotiData data;
  };

  void RunWorker();
  void Stop();

  mutable std::mutex m_lock;  // guards the three lists and the flags below
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<Item> m_queue;
  std::deque<Finished> m_finished;
  std::size_t m_running = 0;
  bool m_stopping = false;
  std::thread m_worker;  // joined by Stop(), before the lists go
};

}  // namespace Kestrel
