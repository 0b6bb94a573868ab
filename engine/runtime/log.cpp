#include "engine/runtime/log.h"

#include <cstdio>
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
};

// The log is the one process-wide channel of the stand-in engine; its state
// lives here and nowhere else.
struct LogState {
  std::mutex mutex;
  std::vector<ListenerEntry> listeners;
  std::vector<LogEntry> pending;  // written off the main thread, not yet delivered
  std::thread::id mainThread = std::this_thread::get_id();
  std::uint64_t nextId = 1;
  bool echo = true;
};

LogState& State() {
  static LogState state;
  return state;
}

std::vector<Log::Listener> ListenersOf(LogState& state, bool mainThread) {
  std::vector<Log::Listener> result;
  for (const auto& entry : state.listeners) {
    if (entry.mainThread == mainThread) result.push_back(entry.listener);
  }
  return result;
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
  std::vector<Listener> threaded;
  std::vector<Listener> onMain;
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
  for (const auto& listener : threaded) listener(entry);
  for (const auto& listener : onMain) listener(entry);
}

LogSubscription Log::OnMainThread(Listener listener) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  const auto id = state.nextId++;
  state.listeners.push_back({id, true, std::move(listener)});
  return LogSubscription(id);
}

LogSubscription Log::OnWritingThread(Listener listener) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  const auto id = state.nextId++;
  state.listeners.push_back({id, false, std::move(listener)});
  return LogSubscription(id);
}

void Log::DeliverPending() {
  auto& state = State();
  std::vector<LogEntry> pending;
  std::vector<Listener> onMain;
  {
    std::lock_guard lock(state.mutex);
    pending.swap(state.pending);
    onMain = ListenersOf(state, true);
  }
  for (const auto& entry : pending) {
    for (const auto& listener : onMain) listener(entry);
  }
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
  std::lock_guard lock(state.mutex);
  std::erase_if(state.listeners, [id](const ListenerEntry& entry) { return entry.id == id; });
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
