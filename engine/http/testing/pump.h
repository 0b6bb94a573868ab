#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/http/http_client.h"

namespace engine::testing {

// Runs the client's frame update until `done` holds, as a frame loop would.
// Returns false if it still does not hold after `limit`, a bound that only a
// broken test reaches, never a measurement.
inline bool PumpUntil(HttpClient& client, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (true) {
    client.Update();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A gate that server handlers wait at until a test opens it (or a bound runs
// out, so that a failing test cannot hang the suite).
class Gate {
 public:
  // Notifies under the lock, so a waiter that returns (and may destroy the
  // gate) cannot overtake the notification.
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, limit, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace engine::testing
