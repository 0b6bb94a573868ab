#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/device/application.h"
#include "engine/runtime/log.h"
#include "engine/testing/test_folder.h"
#include "shell/core/app_config.h"
#include "shell/core/app_const.h"
#include "shell/launch/state/global.h"

namespace Kestrel::testing {

// A test of the launch layer: an emulated device of its own (so the settings
// store and the device identifier live in a fresh folder), the address state
// put back afterwards, and every debug log line recorded.
class LaunchTest : public ::testing::Test {
 protected:
  LaunchTest()
      : device_(engine::ApplicationEnvironment{engine::RuntimePlatform::LinuxDesktop, (folder_ / "data").string(),
                                               (folder_ / "persistent").string(), (folder_ / "data/assets").string(),
                                               "device-0042"}),
        logSubscription_(engine::Log::OnWritingThread([this](const engine::LogEntry& entry) {
          const std::lock_guard lock(mutex_);
          logLines_.push_back(entry.message);
        })) {
    AppConst::EnableLog = true;
  }
  ~LaunchTest() override {
    AppConst::EnableLog = false;
    AppConfig::MajorVersion = 1, AppConfig::MinorVersion = 10, AppConfig::ChannelID = 5;
    AppConfig::ProxyAddress = "proxy.kestrel.test";
  }

  std::vector<std::string> LogLines() const {
    const std::lock_guard lock(mutex_);
    return logLines_;
  }

  engine::testing::TestFolder folder_;

 private:
  engine::ApplicationEnvironmentScope device_;
  GlobalStateScope global_;
  mutable std::mutex mutex_;
  std::vector<std::string> logLines_;
  engine::LogSubscription logSubscription_;
};

}  // namespace Kestrel::testing
