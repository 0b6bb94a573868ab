#include "apps/kestrel/host_platform.h"

#include <exception>
#include <iostream>

#include <lua.hpp>

#include "engine/activity/jni/jni_activity_bridge.h"
#include "engine/activity/recording_activity_bridge.h"
#include "engine/device/application.h"
#include "shell/core/facade.h"
#include "shell/core/manager_name.h"
#include "shell/platform/channel_receiver.h"
#include "shell/platform/thirdparty.h"
#include "shell/script/managers/resource_manager.h"
#include "shell/script/script_binder.h"
#include "shell/ui/component_readers.h"
#include "shell/update/game_manager.h"

namespace Kestrel::app {

HostPlatform::HostPlatform(engine::Runtime& runtime, BridgeChoice bridge) : runtime_(runtime), bridgeChoice_(bridge) {
  ScriptBinder::Units().Add("host", [this](lua_State* L) {
    lua_newtable(L);
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &HostPlatform::ScriptQuit, 1);
    lua_setfield(L, -2, "Quit");
    lua_setglobal(L, "Application");
  });
}

HostPlatform::~HostPlatform() {
  // Nothing may reach the runtime's queue once the host is gone.
  if (bridge_) bridge_->SetIncomingReceiver({});
}

int HostPlatform::ScriptQuit(lua_State* L) {
  auto* host = static_cast<HostPlatform*>(lua_touserdata(L, lua_upvalueindex(1)));
  host->exitStatus_ = static_cast<int>(luaL_optinteger(L, 1, 0));
  engine::Application::Quit();
  return 0;
}

void HostPlatform::StartActivity() {
  if (bridge_) return;
  if (bridgeChoice_ == BridgeChoice::Jni) {
    try {
      engine::JniActivityBridge::Options options;
      options.deviceFolder = engine::Application::WritableDataFolder();
      bridge_ = std::make_unique<engine::JniActivityBridge>(std::move(options));
      std::cout << "activity bridge: jni" << std::endl;
    } catch (const std::exception& error) {
      std::cout << "kestrel: the Java activity did not start (" << error.what()
                << "); running with the recording bridge" << std::endl;
    }
  }
  if (!bridge_) {
    bridge_ = std::make_unique<engine::RecordingActivityBridge>();
    std::cout << "activity bridge: recording" << std::endl;
  }
  engine::DeliverIncomingCallsTo(*bridge_, runtime_);

  runtime_.CreateObject(std::string(ChannelReceiver::OBJECT_NAME))->AddComponent<ChannelReceiver>();
  if (!Thirdparty::CheckLoginDataInLogoPage()) {
    try {
      Thirdparty::LoginGame();
    } catch (const engine::ActivityCallError& error) {
      std::cout << "kestrel: the channel login did not start: " << error.what() << std::endl;
    }
  }
}

void HostPlatform::AfterFrame() {
  if (uiReadersRegistered_) return;
  const auto facade = AppFacade::Instance();
  if (auto* resources = facade->GetManager<ResourceManager>(ManagerName::Resource)) {
    RegisterUiComponents(resources->DescriptionReader());
    uiReadersRegistered_ = true;
  }
}

bool HostPlatform::GameStarted() const {
  const auto* game = AppFacade::Instance()->GetManager<GameManager>(ManagerName::Game);
  return game != nullptr && game->CurrentState() == GameManager::ResourceState::Initialized;
}

}  // namespace Kestrel::app
