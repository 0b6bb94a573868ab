#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/runtime/log.h"
#include "shell/core/app_config.h"
#include "shell/core/app_const.h"
#include "shell/core/controller.h"
#include "shell/core/core_state_scope.h"
#include "shell/core/facade.h"
#include "shell/core/manager_roster.h"
#include "shell/core/util.h"

namespace Kestrel::testing {

// Every engine log entry written while it lives, from any thread.
class LogRecorder {
 public:
  LogRecorder()
      : subscription_(engine::Log::OnWritingThread([this](const engine::LogEntry& entry) {
          const std::lock_guard lock(mutex_);
          entries_.push_back(entry);
        })) {}

  std::vector<engine::LogEntry> Entries() const {
    const std::lock_guard lock(mutex_);
    return entries_;
  }
  std::vector<std::string> Messages(engine::LogType type) const {
    std::vector<std::string> messages;
    for (const auto& entry : Entries()) {
      if (entry.type == type) messages.push_back(entry.message);
    }
    return messages;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<engine::LogEntry> entries_;
  engine::LogSubscription subscription_;
};

// A test that starts from the process-wide state of the log and the core as
// the process started, and leaves it as it found it.
class CoreTest : public ::testing::Test {
 private:
  engine::LogStateScope logState_;
  CoreStateScope coreState_;
};

}  // namespace Kestrel::testing
