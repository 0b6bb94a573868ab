#pragma once

#include <string>
#include <vector>

#include "engine/runtime/handle.h"
#include "engine/runtime/runtime.h"

namespace Kestrel::app {

// Registers the launch scenes ("GameScene", "LoadingScene") with `runtime`
// and builds the game scene into it at once: the UI camera, the address
// fetcher, the launch page and the inactive "GameManager" object carrying
// Main, which the page activates. Returns that object (empty when the scene
// does not build; the error is logged).
engine::ObjectRef BuildGameScene(engine::Runtime& runtime);

// What started, for the console: "N. <name> (<kind>)" per registered manager,
// in start-up order.
std::vector<std::string> DescribeStartedManagers();

}  // namespace Kestrel::app
