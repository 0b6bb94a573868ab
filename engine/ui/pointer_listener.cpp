#include "engine/ui/pointer_listener.h"

#include "engine/runtime/scene_object.h"

namespace engine {

ComponentRef<PointerListener> PointerListener::Get(SceneObject& object) {
  if (auto existing = object.GetComponent<PointerListener>()) return existing;
  return object.AddComponent<PointerListener>();
}

}  // namespace engine
