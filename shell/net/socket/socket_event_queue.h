#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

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
// it, and nothing else runs under it.
//
// Connections push through a source ticket: `OpenSource` starts a new
// connection's ticket and retires the one before, `CloseSource` retires it.
// A push with a retired ticket is dropped, so once a connection is closed
// nothing of it can reach the queue, whatever its completions still do on
// the I/O thread. Plain `Push` (scripts' AddEvent) is always taken.
//
// Threads: every member may be called from any thread.
class SocketEventQueue {
 public:
  using Source = std::uint64_t;

  void Push(SocketEvent event) {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Queues `event` if `source` is still open; false when it was dropped.
  bool PushFrom(Source source, SocketEvent event) {
    const std::lock_guard lock(mutex_);
    if (source != openSource_) return false;
    events_.push_back(std::move(event));
    return true;
  }
  // Queues the last event of `source` and retires it in the same step, so
  // that nothing of it follows; false when it was already retired.
  bool PushLastFrom(Source source, SocketEvent event) {
    const std::lock_guard lock(mutex_);
    if (source != openSource_) return false;
    events_.push_back(std::move(event));
    openSource_ = kNoSource;
    return true;
  }
  Source OpenSource() {
    const std::lock_guard lock(mutex_);
    openSource_ = ++lastSource_;
    return openSource_;
  }
  // Retires `source` if it is the open one.
  void CloseSource(Source source) {
    const std::lock_guard lock(mutex_);
    if (openSource_ == source) openSource_ = kNoSource;
  }
  bool IsOpen(Source source) const {
    const std::lock_guard lock(mutex_);
    return source == openSource_;
  }

  std::optional<SocketEvent> Pop() {
    const std::lock_guard lock(mutex_);
    if (events_.empty()) return std::nullopt;
    SocketEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }
  std::size_t Size() const {
    const std::lock_guard lock(mutex_);
    return events_.size();
  }

 private:
  static constexpr Source kNoSource = 0;

  mutable std::mutex mutex_;
  std::deque<SocketEvent> events_;
  Source lastSource_ = kNoSource;
  Source openSource_ = kNoSource;
};

}  // namespace Kestrel
