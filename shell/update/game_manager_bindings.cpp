#include "shell/update/game_manager_bindings.h"

#include "engine/lua/class_binder.h"
#include "shell/update/game_manager.h"

namespace Kestrel {

void BindUpdateClasses(lua_State* L) {
  using engine::lua::ClassBinder;
  ClassBinder<GameManager>(L, "Kestrel.GameManager")
      .Method("FinishResourceUpdate", &GameManager::FinishResourceUpdate)
      .Method("OnUpdateQueryResult", &GameManager::OnUpdateQueryResult)
      .Method("ReFetchResourceAddress", &GameManager::ReFetchResourceAddress)
      .Method("OnLaunchResourceInited", &GameManager::OnLaunchResourceInited)
      .Method("Update", &GameManager::Update)
      .ReadOnly("currentState", [](GameManager& self) { return static_cast<int>(self.CurrentState()); });
  engine::lua::BindEnumeration(L, "Kestrel.ResourceState",
                               {{"None", 0},
                                {"ExtractFile", 1},
                                {"DownloadFile", 2},
                                {"UpdateFile", 3},
                                {"WaitUpdateQuery", 4},
                                {"Initialized", 5}});
}

}  // namespace Kestrel
