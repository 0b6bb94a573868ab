#include "shell/core/thread_manager.h"

#include <exception>
#include <utility>

#include "engine/runtime/log.h"
#include "shell/core/controller.h"
#include "shell/core/message.h"
#include "shell/core/noti_const.h"

namespace Kestrel {
namespace {

void SendFromWorker(std::string_view name, std::any body) {
  Message message(std::string(name), std::move(body));
  Controller::Instance()->ExecuteCommand(message);
}

}  // namespace

void ThreadManager::Progress::ReportExtract(std::any body) {
  SendFromWorker(NotiConst::UPDATE_EXTRACT, std::move(body));
}

void ThreadManager::Progress::ReportDownload(std::any body) {
  SendFromWorker(NotiConst::UPDATE_DOWNLOAD, std::move(body));
}

void ThreadManager::Progress::ReportProgress(std::any body) {
  SendFromWorker(NotiConst::UPDATE_PROGRESS, std::move(body));
}

ThreadManager::~ThreadManager() {
  Stop();
}

void ThreadManager::OnCreate() {
  const std::lock_guard lock(m_lock);
  m_stopping = false;
  if (!m_worker.joinable()) m_worker = std::thread([this] { RunWorker(); });
}

void ThreadManager::OnDestroy() {
  Stop();
}

void ThreadManager::Stop() {
  {
    const std::lock_guard lock(m_lock);
    m_stopping = true;
    m_queue.clear();
  }
  m_wake.notify_all();
  m_idle.notify_all();
  if (m_worker.joinable()) m_worker.join();
  const std::lock_guard lock(m_lock);
  m_finished.clear();
}

void ThreadManager::AddEvent(ThreadEvent event, Work work, Done done) {
  {
    const std::lock_guard lock(m_lock);
    if (m_stopping) return;
    m_queue.push_back({std::move(event), std::move(work), std::move(done)});
  }
  m_wake.notify_one();
}

std::size_t ThreadManager::PendingCount() const {
  const std::lock_guard lock(m_lock);
  return m_queue.size() + m_running;
}

void ThreadManager::WaitUntilIdle() {
  std::unique_lock lock(m_lock);
  m_idle.wait(lock, [this] { return m_stopping || (m_queue.empty() && m_running == 0); });
}

void ThreadManager::OnUpdate() {
  std::deque<Finished> finished;
  {
    const std::lock_guard lock(m_lock);
    finished.swap(m_finished);
  }
  for (auto& item : finished) {
    if (item.done) item.done(item.data);
  }
}

void ThreadManager::RunWorker() {
  std::unique_lock lock(m_lock);
  while (true) {
    m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    if (m_stopping) return;
    Item item = std::move(m_queue.front());
    m_queue.pop_front();
    ++m_running;
    lock.unlock();

    Progress progress;
    std::any result;
    bool succeeded = true;
    try {
      if (item.work) result = item.work(item.event, progress);
    } catch (const std::exception& error) {
      succeeded = false;
      engine::Log::Error("background work \"" + item.event.Key + "\" failed: " + error.what());
    } catch (...) {
      succeeded = false;
      engine::Log::Error("background work \"" + item.event.Key + "\" failed with an unknown exception");
    }
    item.work = nullptr;  // its captures go before the lock is taken again

    lock.lock();
    --m_running;
    if (succeeded && !m_stopping)
      m_finished.push_back({std::move(item.done), NotiData(item.event.Key, std::move(result))});
    if (m_queue.empty() && m_running == 0) m_idle.notify_all();
  }
}

}  // namespace Kestrel
