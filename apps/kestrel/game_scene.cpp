#include "apps/kestrel/game_scene.h"

#include <typeinfo>

#include "shell/core/base.h"
#include "shell/core/facade.h"
#include "shell/core/main_component.h"
#include "shell/core/manager_name.h"
#include "shell/core/type_name.h"
#include "shell/core/util.h"
#include "shell/launch/page/launch_scenes.h"

namespace Kestrel::app {

engine::ObjectRef BuildGameScene(engine::Runtime& runtime) {
  RegisterLaunchScenes(runtime);
  auto scene = Kestrel::BuildGameScene(runtime);
  if (!scene) {
    Util::LogError(scene.error());
    return {};
  }
  return scene->gameManager;
}

std::vector<std::string> DescribeStartedManagers() {
  std::vector<std::string> lines;
  const auto facade = AppFacade::Instance();
  int position = 0;
  for (const auto& name : facade->ManagerNames()) {
    const auto* manager = facade->GetManager<engine::Component>(name);
    if (manager == nullptr) continue;
    const bool placeholder = typeid(*manager) == typeid(Manager);
    lines.push_back(std::to_string(++position) + ". " + name + " (" +
                    (placeholder ? std::string("placeholder") : TypeNameOf(typeid(*manager))) + ")");
  }
  return lines;
}

}  // namespace Kestrel::app
