#include "apps/kestrel/host_platform.h"

#include <exception>
#include <iostream>
#include <string>

#include <lua.hpp>

#include "engine/activity/jni/jni_activity_bridge.h"
#include "engine/device/application.h"
#include "shell/core/facade.h"
#include "shell/core/manager_name.h"
#include "shell/platform/channel_receiver.h"
#include "shell/platform/thirdparty.h"
#include "shell/script/managers/resource_manager.h"
#include "shell/script/script_binder.h"
#include "shell/ui/component_readers.h"

namespace Kestrel::app {

HostPlatform::HostPlatform(HostProcess& process, BridgeChoice bridge, BridgeMaker makeBridge)
    : process_(process), bridgeChoice_(bridge), makeBridge_(std::move(makeBridge)) {}

void HostPlatform::AnswerChannelLogin(engine::RecordingActivityBridge& bridge) {
  bridge.AnswerWith("DoSdkLogin", [](engine::RecordingActivityBridge& answering, const auto&) {
    answering.Incoming(std::string(ChannelReceiver::OBJECT_NAME), "OnGetAccountLoginData", std::string(LOGIN_DATA));
  });
}

std::unique_ptr<engine::ActivityBridge> HostPlatform::MakeBridge() {
  if (makeBridge_) return makeBridge_();
  if (bridgeChoice_ == BridgeChoice::Jni) {
    try {
      engine::JniActivityBridge::Options options;
      options.deviceFolder = engine::Application::WritableDataFolder();
      auto bridge = std::make_unique<engine::JniActivityBridge>(std::move(options));
      std::cout << "activity bridge: jni" << std::endl;
      return bridge;
    } catch (const std::exception& error) {
      std::cout << "kestrel: the Java activity did not start (" << error.what()
                << "); running with the recording bridge" << std::endl;
    }
  }
  auto bridge = std::make_unique<engine::RecordingActivityBridge>();
  AnswerChannelLogin(*bridge);
  std::cout << "activity bridge: recording" << std::endl;
  return bridge;
}

void HostPlatform::StartActivity() {
  if (process_.Bridge() != nullptr) return;
  process_.StartActivity(MakeBridge());
  if (!Thirdparty::CheckLoginDataInLogoPage()) {
    try {
      Thirdparty::LoginGame();
    } catch (const engine::ActivityCallError& error) {
      std::cout << "kestrel: the channel login did not start: " << error.what() << std::endl;
    }
  }
}

}  // namespace Kestrel::app
