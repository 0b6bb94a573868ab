#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace engine {

// The engine's log: one process-wide channel, like a device's system log.
//
// Threads: `Write` may be called from any thread. Threaded listeners run on
// the writing thread, synchronously, before `Write` returns. Main-thread
// listeners run on the main thread: at once when `Write` is called there,
// otherwise when the frame loop next calls `DeliverPending()`. A listener may
// write, subscribe and end subscriptions (its own included) from inside a
// call; one subscribed during a write is called from the next write on.
//
// Lifetime: once its subscription has ended, a listener is never called
// again. Ending a subscription waits for calls to that listener running on
// other threads, so a listener must never wait for a thread that may end its
// subscription.
enum class LogType { Info, Warning, Error, Assert, Exception };

std::string_view ToString(LogType type);

struct LogEntry {
  LogType type = LogType::Info;
  std::string message;
  std::string stackTrace;
};

class LogSubscription;

class Log {
 public:
  using Listener = std::function<void(const LogEntry&)>;

  static void Write(LogType type, std::string_view message, std::string_view stackTrace = {});
  static void Info(std::string_view message) { Write(LogType::Info, message); }
  static void Warning(std::string_view message) { Write(LogType::Warning, message); }
  static void Error(std::string_view message) { Write(LogType::Error, message); }

  // The log event, raised on the main thread.
  [[nodiscard]] static LogSubscription OnMainThread(Listener listener);
  // The threaded variant, raised on the thread that wrote the entry.
  [[nodiscard]] static LogSubscription OnWritingThread(Listener listener);

  // Called by the frame loop on the main thread once a frame.
  static void DeliverPending();
  // Makes the calling thread the main thread; the latest call wins. Until
  // the first call, the thread that first used the log counts as main.
  // Every Runtime calls this on the thread that makes it.
  static void SetMainThread();

  // Whether entries are also printed to standard error (on by default).
  static void SetEcho(bool echo);

 private:
  friend class LogSubscription;
  friend class LogStateScope;
  static void Remove(std::uint64_t id);
};

// The log's process-wide settings for as long as it lives: the calling
// thread is the main thread, echo is as asked (off by default, so tests read
// entries through listeners without filling standard error) and entries still
// waiting for the main thread are dropped, so none written before the scope
// reaches a listener made inside it. When it ends, the main thread and echo
// are put back and entries written inside it that are still waiting are
// dropped. Listeners are not touched: their subscriptions end them. Scopes
// nest; end them in reverse order, on the thread that made them.
class LogStateScope {
 public:
  explicit LogStateScope(bool echo = false);
  ~LogStateScope();
  LogStateScope(const LogStateScope&) = delete;
  LogStateScope& operator=(const LogStateScope&) = delete;

 private:
  std::thread::id previousMainThread_;
  bool previousEcho_ = true;
};

// Keeps a listener registered for as long as it lives.
class LogSubscription {
 public:
  LogSubscription() = default;
  explicit LogSubscription(std::uint64_t id) : id_(id) {}
  LogSubscription(LogSubscription&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  LogSubscription& operator=(LogSubscription&& other) noexcept;
  LogSubscription(const LogSubscription&) = delete;
  LogSubscription& operator=(const LogSubscription&) = delete;
  ~LogSubscription();

 private:
  std::uint64_t id_ = 0;
};

}  // namespace engine
