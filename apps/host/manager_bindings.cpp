#include "apps/host/manager_bindings.h"

#include "shell/core/manager_name.h"
#include "shell/core/manager_roster.h"
#include "shell/launch/state/global_bindings.h"
#include "shell/net/http_manager.h"
#include "shell/net/socket/network_manager.h"
#include "shell/platform/platform_bindings.h"
#include "shell/platform/platform_services_bindings.h"
#include "shell/script/lua_manager.h"
#include "shell/script/managers/audio_sound_manager.h"
#include "shell/script/managers/object_pool_manager.h"
#include "shell/script/managers/panel_manager.h"
#include "shell/script/managers/resource_manager.h"
#include "shell/script/managers/script_manager_bindings.h"
#include "shell/script/script_binder.h"
#include "shell/ui/bindings/ui_component_bindings.h"
#include "shell/update/game_manager.h"
#include "shell/update/game_manager_bindings.h"

namespace Kestrel::app {

void BindManagers(Host host) {
  // A subsystem that brings a manager adds its line here, with the kind's
  // header above and the subsystem's target in this folder's CMakeLists:
  //   ManagerRoster::Bind<NetworkManager>(ManagerName::Network);
  // The slot order is core's (ManagerRoster::Slots), not the order of these lines.
  ManagerRoster::Bind<LuaManager>(ManagerName::Lua);
  ManagerRoster::Bind<HttpManager>(ManagerName::Http);
  ManagerRoster::Bind<NetworkManager>(ManagerName::Network);
  ManagerRoster::Bind<ResourceManager>(ManagerName::Resource);
  ManagerRoster::Bind<PanelManager>(ManagerName::Panel);
  ManagerRoster::Bind<ObjectPoolManager>(ManagerName::ObjectPool);
  ManagerRoster::Bind<AudioSoundManager>(ManagerName::Sound);
  // The binding units of the subsystems above the script host.
  ScriptBinder::Units().Add("launch", &BindLaunchStateClasses);
  ScriptBinder::Units().Add("platform", &BindPlatformClasses);
  ScriptBinder::Units().Add("platform services", &BindPlatformServiceClasses);
  ScriptBinder::Units().Add("uicomponents", &BindUiComponentClasses);
  ScriptBinder::Units().Add("update", &BindUpdateClasses);
  ScriptBinder::Units().Add("script-managers", &BindScriptManagerClasses);
  if (host == Host::Shell) ManagerRoster::Bind<GameManager>(ManagerName::Game);
}

}  // namespace Kestrel::app
