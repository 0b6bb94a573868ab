#include "shell/script/managers/panel_manager.h"

#include <stdexcept>
#include <utility>

#include "engine/runtime/layers.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/design_root.h"
#include "shell/core/util.h"
#include "shell/launch/state/global.h"
#include "shell/script/managers/lua_behaviour.h"
#include "shell/script/managers/resource_manager.h"

namespace Kestrel {

void PanelManager::CreatePanel(const std::string& name, PanelCallback func) {
  StartTask(StartCreatePanel(name, name, false, std::move(func)));
}

void PanelManager::CreatePanel(const std::string& bundleName, const std::string& panelName, PanelCallback func) {
  StartTask(StartCreatePanel(bundleName, panelName, false, std::move(func)));
}

void PanelManager::CreatePanelAsync(const std::string& name, PanelCallback func) {
  StartTask(StartCreatePanel(name, name, true, std::move(func)));
}

void PanelManager::CreatePanelAsync(const std::string& bundleName, const std::string& panelName, PanelCallback func) {
  StartTask(StartCreatePanel(bundleName, panelName, true, std::move(func)));
}

engine::Task PanelManager::StartCreatePanel(std::string bundleName, std::string panelName, bool async,
                                            PanelCallback func) {
  const bool deleteBundle = bundleName == panelName;
  ResourceManager* resources = ResManager();
  if (resources == nullptr) throw std::runtime_error("PanelManager: no ResourceManager to open '" + bundleName + "'");
  std::shared_ptr<AssetBundle> bundle = resources->LoadBundle(bundleName);
  panelName += "Panel";
  if (!bundle) {
    throw std::runtime_error("PanelManager: cannot load panel " + panelName + ": asset bundle '" + bundleName +
                             "' could not be opened (" + resources->OpenFailure(bundleName) + ")");
  }

  std::optional<engine::ObjectTemplate> prefab;
  if (async) {
    auto load = resources->LoadTemplateAsync(bundle, panelName);
    co_await engine::Until(load.Operation());
    prefab = load.Result();
  } else {
    prefab = resources->TemplateOf(*bundle, panelName);
  }
  co_await engine::EndOfFrame();

  engine::ObjectRef go = prefab ? prefab->Instantiate(OwnerRuntime(), nullptr) : engine::ObjectRef{};
  if (!go) {
    Util::Log("Failed to load panel - " + panelName);
    co_return;
  }
  go->SetName(panelName);
  go->SetLayer(*engine::LayerByName("Default"));
  go->SetLocalScale(engine::Vector3::One());
  go->SetLocalPosition(engine::Vector3::Zero());
  if (auto root = go->GetComponent<engine::DesignRoot>(); root && Global::modifyFit) {
    root->SetFitWidth(Global::fitWidth);
    root->SetFitHeight(Global::fitHeight);
    root->UpdateScale();
  }
  co_await engine::EndOfFrame();

  if (!go) co_return;
  auto behaviour = go->AddComponent<LuaBehaviour>();
  if (behaviour) behaviour->OnInit(bundle, deleteBundle, std::nullopt);
  if (func) func(go);
}

}  // namespace Kestrel
