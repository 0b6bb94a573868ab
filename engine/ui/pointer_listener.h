#pragma once

#include <functional>

#include "engine/runtime/component.h"
#include "engine/runtime/handle.h"
#include "engine/ui/ui_types.h"

namespace engine {

class SceneObject;

// Receives the pointer events aimed at its object: a press lands on the
// topmost widget under the pointer and goes to the nearest object from there
// upwards that carries a listener.
//
//   onPress(object, true/false)  pressed down / released (also after a drag)
//   onClick(object)              released on the same object, without a drag
//                                and without a long press before
//   onLongPress(object)          held still for the input's hold time
//   onDrag(object, delta)        moved while pressed, past the drag threshold;
//                                delta in screen pixels, y up
//
// Every callback is optional and runs on the main thread inside the input
// call (or the frame) that caused it; it may destroy objects, the listener's
// own object too, after which nothing more is sent to it.
class PointerListener : public Component {
 public:
  std::function<void(SceneObject& object)> onClick;
  std::function<void(SceneObject& object, bool pressed)> onPress;
  std::function<void(SceneObject& object)> onLongPress;
  std::function<void(SceneObject& object, Vector2 delta)> onDrag;

  // The listener of `object`, added to it on first use.
  static ComponentRef<PointerListener> Get(SceneObject& object);
};

}  // namespace engine
