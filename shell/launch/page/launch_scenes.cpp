#include "shell/launch/page/launch_scenes.h"

#include <span>
#include <string>

#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/component_readers.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/scene_description.h"
#include "engine/ui/view_camera.h"
#include "shell/core/main_component.h"
#include "shell/core/manager_name.h"
#include "shell/core/util.h"
#include "shell/launch/page/launch_assets.h"
#include "shell/launch/page/logo_page.h"
#include "shell/net/network_fetcher.h"
#include "shell/ui/small_behaviours.h"

namespace Kestrel {

std::string_view LaunchPageDescription() {
  return launch_assets::LAUNCH_PAGE_JSON.Text();
}

engine::Outcome<std::shared_ptr<const engine::TextureAtlas>> LoadLaunchAtlas() {
  return engine::TextureAtlas::FromBytes("launch", launch_assets::LAUNCH_ATLAS_PNG.Bytes(),
                                         launch_assets::LAUNCH_ATLAS_JSON.Text());
}

namespace {

engine::Outcome<engine::ObjectRef> BuildLaunchPage(engine::Runtime& runtime) {
  auto atlas = LoadLaunchAtlas();
  if (!atlas) return engine::Outcome<engine::ObjectRef>::Failure("launch page atlas: " + atlas.error());
  engine::SceneDescriptionReader reader;
  reader.Register("LogoPage",
                  [](engine::SceneObject& object, engine::ComponentProperties&) { object.AddComponent<LogoPage>(); });
  engine::SceneAssets assets;
  assets.atlas = [shared = *atlas](std::string_view name) {
    return name == "launch" ? shared : std::shared_ptr<const engine::TextureAtlas>{};
  };
  return reader.Build(runtime, LaunchPageDescription(), assets);
}

}  // namespace

engine::Outcome<GameSceneObjects> BuildGameScene(engine::Runtime& runtime) {
  GameSceneObjects scene;
  scene.camera = runtime.CreateObject("ViewCamera");
  scene.camera->AddComponent<engine::ViewCamera>();
  scene.camera->AddComponent<engine::PointerInput>();
  scene.fetcher = runtime.CreateObject("NetworkFetcher");
  scene.fetcher->AddComponent<NetworkFetcher>();

  auto page = BuildLaunchPage(runtime);
  scene.gameManager = runtime.CreateObject(std::string(ManagerName::Game));
  scene.gameManager->SetActive(false);
  scene.gameManager->AddComponent<Main>();
  if (!page) {
    return engine::Outcome<GameSceneObjects>::Failure("the launch page does not build: " + page.error());
  }
  scene.page = *page;
  scene.page->GetComponent<LogoPage>()->GameManager = scene.gameManager;
  return scene;
}

void RegisterLaunchScenes(engine::Runtime& runtime) {
  runtime.RegisterScene("GameScene", [](engine::Runtime& into) {
    if (auto built = BuildGameScene(into); !built) Util::LogError(built.error());
  });
  runtime.RegisterScene("LoadingScene",
                        [](engine::Runtime& into) { into.CreateObject("RestartGame")->AddComponent<RestartGame>(); });
}

}  // namespace Kestrel
