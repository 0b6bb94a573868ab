#pragma once

#include <memory>
#include <string_view>

#include "engine/raster/outcome.h"
#include "engine/runtime/component.h"
#include "engine/runtime/handle.h"
#include "engine/ui/texture_atlas.h"

namespace engine {
class Runtime;
}

class LogoPage;

namespace Kestrel {

// The launch page's screen as a scene description, and its atlas ("launch"),
// both built into the program.
std::string_view LaunchPageDescription();
engine::Outcome<std::shared_ptr<const engine::TextureAtlas>> LoadLaunchAtlas();

// What the game scene is made of.
struct GameSceneObjects {
  engine::ObjectRef camera;       // "ViewCamera": the UI camera and the pointer input
  engine::ObjectRef fetcher;      // "NetworkFetcher"
  engine::ObjectRef page;         // "LogoPage", built from the description
  engine::ObjectRef gameManager;  // "GameManager", inactive, carrying Main
};

// Builds the game scene into `runtime`: the UI camera, the address fetcher
// (which resets the address state), the launch page and, last, the inactive
// "GameManager" object that the page activates. A description or atlas that
// does not build is an error naming it; the scene then has no page.
// Main thread.
engine::Outcome<GameSceneObjects> BuildGameScene(engine::Runtime& runtime);

// Registers "GameScene" (the scene above) and "LoadingScene" (the restart
// scene: it takes the persistent "GameManager" object down and loads
// "GameScene" again) with `runtime`. Main thread.
void RegisterLaunchScenes(engine::Runtime& runtime);

}  // namespace Kestrel
