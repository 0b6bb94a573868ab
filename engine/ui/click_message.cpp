/*
 * Forwards clicks on one object to another as a named message: OnCreate registers a handler for
 * the click message, and Forward finds the target and sends.
 */
#include "engine/ui/click_message.h"

#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/pointer_listener.h"

namespace engine {

void ClickMessage::OnCreate() {
  // Called for its effect: it adds the listener if there is none.
  PointerListener::Get(Owner());
  RegisterMessageHandler(std::string(PointerInput::kClickMessage),
                         [this](const ObjectRef& clicked) { Forward(clicked); });
}

void ClickMessage::Forward(const ObjectRef& clicked) {
  const ObjectRef target = OwnerRuntime().Find(targetPath);
  if (!target) {
    Log::Warning("the click on '" + Owner().Name() + "' sends '" + method + "' to no one: no active scene object at '" +
                 targetPath + "'");
    return;
  }
  // A false result means that no component took it.
  if (!OwnerRuntime().SendMessage(*target, method, clicked)) {
    Log::Warning("the click on '" + Owner().Name() + "' sends '" + method + "' to '" + targetPath +
                 "', where no component takes it");
  }
}

}  // namespace engine
