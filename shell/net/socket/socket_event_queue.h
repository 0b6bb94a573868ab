#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "shell/net/socket/byte_buffer.h"

namespace Kestrel {

// The socket's event codes; message ids share the same key space, so a
// server message with id 101 reads like a connect.
struct Protocal {
  static constexpr std::int32_t Connect = 101;
  static constexpr std::int32_t Exception = 102;
  static constexpr std::int32_t Disconnect = 103;
};

// One socket event: a code or message id and its buffer (for messages a
// reading buffer positioned just after the id).
struct SocketEvent {
  std::int32_t key = 0;
  std::shared_ptr<ByteBuffer> buffer;
};

// The one queue that carries socket events from the I/O thread to the main
// thread, first in first out, under one lock; every push and every pop holds
// it, and nothing else runs under it but the resume call below, which only
// posts to the I/O thread.
//
// Connections push through a source ticket: `OpenSource` starts a new
// connection's ticket and retires the one before, `CloseSource` retires it.
// A push with a retired ticket is dropped, so once a connection is closed
// nothing of it can reach the queue, whatever its completions still do on
// the I/O thread. Plain `Push` (scripts' AddEvent) is always taken.
//
// What the server may queue is bounded: each event counts as its buffer's
// bytes plus EVENT_COST for its bookkeeping, and once MAX_QUEUED_BYTES are
// queued and not yet popped the connection reads no more (`PauseWhileFull`),
// so TCP holds the rest at the server. It reads again once the pump has
// emptied the queue: the pop that finds it empty calls the connection's
// resume, so a frame's pump ends and the next one finds what came meanwhile.
// A read in flight when the queue fills is still queued, so the queue holds
// at most the limit plus one read's events.
//
// Threads: every member may be called from any thread.
class SocketEventQueue {
 public:
  using Source = std::uint64_t;

  static constexpr std::size_t MAX_QUEUED_BYTES = std::size_t{4} << 20;
  static constexpr std::size_t EVENT_COST = 64;

  void Push(SocketEvent event) {
    const std::lock_guard lock(mutex_);
    Append(std::move(event));
  }
  // Queues `event` if `source` is still open; false when it was dropped.
  bool PushFrom(Source source, SocketEvent event) {
    const std::lock_guard lock(mutex_);
    if (source != openSource_) return false;
    Append(std::move(event));
    return true;
  }
  // Queues the last event of `source` and retires it in the same step, so
  // that nothing of it follows; false when it was already retired.
  bool PushLastFrom(Source source, SocketEvent event) {
    const std::lock_guard lock(mutex_);
    if (source != openSource_) return false;
    Append(std::move(event));
    Retire();
    return true;
  }
  Source OpenSource() {
    const std::lock_guard lock(mutex_);
    Retire();
    openSource_ = ++lastSource_;
    return openSource_;
  }
  // Retires `source` if it is the open one.
  void CloseSource(Source source) {
    const std::lock_guard lock(mutex_);
    if (openSource_ == source) Retire();
  }
  bool IsOpen(Source source) const {
    const std::lock_guard lock(mutex_);
    return source == openSource_;
  }

  // Whether `source` must stop reading: true when it is retired, and when the
  // queue is full, in which case `resume` runs once, on the thread of the pop
  // that empties the queue (never after `source` is retired). False: read on.
  bool PauseWhileFull(Source source, std::function<void()> resume) {
    const std::lock_guard lock(mutex_);
    if (source != openSource_) return true;
    if (queuedBytes_ < MAX_QUEUED_BYTES) return false;
    resume_ = std::move(resume);
    return true;
  }
  // Whether the open source waits for the queue to empty.
  bool Paused() const {
    const std::lock_guard lock(mutex_);
    return static_cast<bool>(resume_);
  }

  std::optional<SocketEvent> Pop() {
    const std::lock_guard lock(mutex_);
    if (events_.empty()) {
      if (resume_) std::exchange(resume_, {})();
      return std::nullopt;
    }
    Entry entry = std::move(events_.front());
    events_.pop_front();
    queuedBytes_ -= entry.cost;
    return std::move(entry.event);
  }
  std::size_t Size() const {
    const std::lock_guard lock(mutex_);
    return events_.size();
  }
  // What the queued events count for against MAX_QUEUED_BYTES.
  std::size_t QueuedBytes() const {
    const std::lock_guard lock(mutex_);
    return queuedBytes_;
  }

 private:
  static constexpr Source kNoSource = 0;

  struct Entry {
    SocketEvent event;
    std::size_t cost = 0;
  };

  void Append(SocketEvent event) {
    const std::size_t cost = EVENT_COST + (event.buffer ? event.buffer->Size() : 0);
    events_.push_back({std::move(event), cost});
    queuedBytes_ += cost;
  }
  void Retire() {
    openSource_ = kNoSource;
    resume_ = {};
  }

  mutable std::mutex mutex_;
  std::deque<Entry> events_;
  std::size_t queuedBytes_ = 0;
  std::function<void()> resume_;  // of the open source, while it waits
  Source lastSource_ = kNoSource;
  Source openSource_ = kNoSource;
};

}  // namespace Kestrel
