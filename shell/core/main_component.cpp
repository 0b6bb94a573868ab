#include "shell/core/main_component.h"

#include "shell/core/facade.h"

namespace Kestrel {

void Main::OnFirstRun() {
  AppFacade::ClearInstance();
  AppFacade::Instance()->StartUp();
}

}  // namespace Kestrel
