#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/net/host_resolver.h"

namespace Kestrel::testing {

// A resolver whose answer, failure or delay the test sets, so no test asks
// the machine's own resolver (and through it the network). A held lookup
// blocks until the test releases the resolver.
//
// Threads: `Lookup` runs on the fetcher's resolver thread, the rest on the
// test's; all of it is guarded.
class ScriptedResolver final : public HostResolver {
 public:
  std::vector<std::string> Lookup(const std::string& domain) override {
    std::unique_lock lock(mutex_);
    asked_.push_back(domain);
    released_.wait(lock, [this] { return !hold_; });
    if (failure_) throw std::runtime_error(*failure_);
    return addresses_;
  }
  void Answer(std::vector<std::string> addresses) {
    const std::lock_guard lock(mutex_);
    addresses_ = std::move(addresses);
  }
  void Fail(std::string why) {
    const std::lock_guard lock(mutex_);
    failure_ = std::move(why);
  }
  void Hold() {
    const std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    hold_ = false;
    released_.notify_all();
  }
  // The domains looked up so far, in order.
  std::vector<std::string> Asked() const {
    const std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool hold_ = false;
  std::optional<std::string> failure_;
  std::vector<std::string> addresses_;
  std::vector<std::string> asked_;
};

}  // namespace Kestrel::testing
