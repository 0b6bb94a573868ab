#include "apps/host/host_process.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <lua.hpp>

#include "engine/device/application.h"
#include "engine/http/http_client_updater.h"
#include "engine/runtime/scene_object.h"
#include "shell/core/facade.h"
#include "shell/core/manager_name.h"
#include "shell/platform/attribution_manager.h"
#include "shell/platform/channel_receiver.h"
#include "shell/platform/game_logger.h"
#include "shell/script/managers/resource_manager.h"
#include "shell/script/script_binder.h"
#include "shell/ui/component_readers.h"

namespace Kestrel::app {
namespace {

template <typename T>
void PlaceKeptObject(engine::Runtime& runtime, std::string_view name) {
  engine::ObjectRef object = runtime.CreateObject(std::string(name));
  object->KeepAliveAcrossLoads();
  object->AddComponent<T>();
}

}  // namespace

HostProcess::HostProcess(Host host) {
  engine::UpdateEachFrame(runtime_, http_);
  runtime_.AddFacilityUpdate("the UI readers of a new resource manager",
                             [this] { RegisterUiReadersOnNewResourceManager(); });
  BindManagers(host);
  ScriptBinder::Units().Add("host", [this](lua_State* L) {
    lua_newtable(L);
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &HostProcess::ScriptQuit, 1);
    lua_setfield(L, -2, "Quit");
    lua_setglobal(L, "Application");
  });
  if (host != Host::Shell) return;
  // A phone's app has its writable folder from its first start; the game
  // logger opens its file there in the first frame.
  std::error_code ignored;
  std::filesystem::create_directories(engine::Application::WritableDataFolder(), ignored);
  PlaceKeptObject<ChannelReceiver>(runtime_, ChannelReceiver::OBJECT_NAME);
  PlaceKeptObject<GameLogger>(runtime_, GAME_LOGGER_OBJECT);
  PlaceKeptObject<AttributionManager>(runtime_, ATTRIBUTION_OBJECT);
}

HostProcess::~HostProcess() {
  // A call arriving from the activity's threads from now on is dropped.
  if (bridge_) bridge_->SetIncomingReceiver({});
}

int HostProcess::ScriptQuit(lua_State* L) {
  auto* process = static_cast<HostProcess*>(lua_touserdata(L, lua_upvalueindex(1)));
  process->exitStatus_ = static_cast<int>(luaL_optinteger(L, 1, 0));
  engine::Application::Quit();
  return 0;
}

void HostProcess::RegisterUiReadersOnNewResourceManager() {
  const auto facade = AppFacade::Instance();
  auto* resources = facade->GetManager<ResourceManager>(ManagerName::Resource);
  if (resources == nullptr || readersOn_ == resources->Self()) return;
  RegisterUiComponents(resources->DescriptionReader());
  readersOn_ = resources->Self();
}

void HostProcess::StartActivity(std::unique_ptr<engine::ActivityBridge> bridge) {
  if (bridge_ || !bridge) return;
  bridge_ = std::move(bridge);
  engine::DeliverIncomingCallsTo(*bridge_, runtime_);
}

}  // namespace Kestrel::app
