#pragma once

#include <string>
#include <vector>

#include "engine/runtime/handle.h"
#include "engine/runtime/runtime.h"

namespace Kestrel::app {

// The game scene as the launch page finds it: an inactive "GameManager"
// object carrying Main. Returns that object.
engine::ObjectRef BuildGameScene(engine::Runtime& runtime);

// What started, for the console: "N. <name> (<kind>)" per registered manager,
// in start-up order.
std::vector<std::string> DescribeStartedManagers();

}  // namespace Kestrel::app
