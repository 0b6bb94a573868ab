#include "shell/core/main_component.h"

#include "engine/runtime/scene_object.h"
#include "shell/core/controller.h"
#include "shell/core/facade.h"

namespace Kestrel {

void Main::OnFirstRun() {
  AppFacade::ClearInstance();
  // The run of the framework ends with the object that carries it: once
  // every component on it has gone down, the next start builds a fresh
  // facade and controller, with no command or view left from this run.
  Owner().WhenDestroyed([] {
    AppFacade::ClearInstance();
    Controller::ClearInstance();
  });
  AppFacade::Instance()->StartUp();
}

}  // namespace Kestrel
