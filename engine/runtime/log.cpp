#include "engine/runtime/log.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace engine {
namespace {

struct ListenerEntry {
  std::uint64_t id;
  bool mainThread;
  Log::Listener listener;
  std::vector<std::thread::id> calling;  // one entry per call in progress, under LogState::mutex
  bool removed = false;                  // under LogState::mutex
};

using ListenerHandle = std::shared_ptr<ListenerEntry>;

// The log is the one process-wide channel of the stand-in engine; its state
// lives here and nowhere else.
struct LogState {
  std::mutex mutex;
  std::condition_variable callEnded;
  std::vector<ListenerHandle> listeners;
  std::vector<LogEntry> pending;  // written off the main thread, not yet delivered
  std::thread::id mainThread = std::this_thread::get_id();
  std::uint64_t nextId = 1;
  bool echo = true;
};

LogState& State() {
  static LogState state;
  return state;
}

std::vector<ListenerHandle> ListenersOf(LogState& state, bool mainThread) {
  std::vector<ListenerHandle> result;
  for (const auto& entry : state.listeners) {
    if (entry->mainThread == mainThread) result.push_back(entry);
  }
  return result;
}

// Calls each listener that is still subscribed, marking the call so that
// ending the subscription on another thread waits for it. Called without
// the lock.
void CallListeners(LogState& state, const std::vector<ListenerHandle>& listeners, const LogEntry& entry) {
  const auto self = std::this_thread::get_id();
  for (const auto& listener : listeners) {
    {
      const std::lock_guard lock(state.mutex);
      if (listener->removed) continue;
      listener->calling.push_back(self);
    }
    struct EndCall {
      LogState& state;
      ListenerEntry& listener;
      std::thread::id self;
      ~EndCall() {
        {
          const std::lock_guard lock(state.mutex);
          listener.calling.erase(std::find(listener.calling.begin(), listener.calling.end(), self));
        }
        state.callEnded.notify_all();
      }
    } endCall{state, *listener, self};
    listener->listener(entry);
  }
}

}  // namespace

std::string_view ToString(LogType type) {
  switch (type) {
    case LogType::Info:
      return "Info";
    case LogType::Warning:
      return "Warning";
    case LogType::Error:
      return "Error";
    case LogType::Assert:
      return "Assert";
    case LogType::Exception:
      return "Exception";
  }
  return "Unknown";
}

void Log::Write(LogType type, std::string_view message, std::string_view stackTrace) {
  LogEntry entry{type, std::string(message), std::string(stackTrace)};
  auto& state = State();
  std::vector<ListenerHandle> threaded;
  std::vector<ListenerHandle> onMain;
  bool echo = false;
  {
    std::lock_guard lock(state.mutex);
    echo = state.echo;
    threaded = ListenersOf(state, false);
    if (std::this_thread::get_id() == state.mainThread) {
      onMain = ListenersOf(state, true);
    } else {
      state.pending.push_back(entry);
    }
  }
  if (echo) {
    std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(ToString(type).size()), ToString(type).data(),
                 static_cast<int>(entry.message.size()), entry.message.data());
  }
  CallListeners(state, threaded, entry);
  CallListeners(state, onMain, entry);
}

LogSubscription Log::OnMainThread(Listener listener) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  const auto id = state.nextId++;
  state.listeners.push_back(std::make_shared<ListenerEntry>(ListenerEntry{id, true, std::move(listener), {}, false}));
  return LogSubscription(id);
}

LogSubscription Log::OnWritingThread(Listener listener) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  const auto id = state.nextId++;
  state.listeners.push_back(std::make_shared<ListenerEntry>(ListenerEntry{id, false, std::move(listener), {}, false}));
  return LogSubscription(id);
}

void Log::DeliverPending() {
  auto& state = State();
  std::vector<LogEntry> pending;
  std::vector<ListenerHandle> onMain;
  {
    std::lock_guard lock(state.mutex);
    pending.swap(state.pending);
    onMain = ListenersOf(state, true);
  }
  for (const auto& entry : pending) CallListeners(state, onMain, entry);
}

void Log::SetMainThread() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.mainThread = std::this_thread::get_id();
}

void Log::SetEcho(bool echo) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.echo = echo;
}

LogStateScope::LogStateScope(bool echo) {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  previousMainThread_ = std::exchange(state.mainThread, std::this_thread::get_id());
  previousEcho_ = std::exchange(state.echo, echo);
  state.pending.clear();
}

LogStateScope::~LogStateScope() {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  state.mainThread = previousMainThread_;
  state.echo = previousEcho_;
  state.pending.clear();
}

void Log::Remove(std::uint64_t id) {
  auto& state = State();
  std::unique_lock lock(state.mutex);
  const auto found = std::find_if(state.listeners.begin(), state.listeners.end(),
                                  [id](const ListenerHandle& entry) { return entry->id == id; });
  if (found == state.listeners.end()) return;
  const ListenerHandle listener = *found;
  state.listeners.erase(found);
  listener->removed = true;
  // Calls on this thread are the caller's own: a listener may end its own
  // subscription.
  const auto self = std::this_thread::get_id();
  state.callEnded.wait(lock, [&] {
    return std::all_of(listener->calling.begin(), listener->calling.end(),
                       [&](std::thread::id caller) { return caller == self; });
  });
}

LogSubscription& LogSubscription::operator=(LogSubscription&& other) noexcept {
  if (this != &other) {
    if (id_ != 0) Log::Remove(id_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

LogSubscription::~LogSubscription() {
  if (id_ != 0) Log::Remove(id_);
}

}  // namespace engine
