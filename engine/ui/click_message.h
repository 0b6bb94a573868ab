#pragma once

#include <string>

#include "engine/runtime/component.h"

namespace engine {

// A button set up to send its clicks to another object by name: each click
// on its own object sends the message `method`, with the clicked object, to
// every component of the object at `targetPath` (as Runtime::Find takes it,
// looked up at the click, so the target may come later) that takes it with
// a scene object. Its object becomes a click target: it carries a
// PointerListener, added when missing.
//
// A click that finds no target object, or no component there that takes
// the message, is written to the log as a warning naming both.
//
// Threads: main thread only; the message runs inside the pointer input's
// call that made the click.
class ClickMessage : public Component {
 public:
  std::string targetPath;
  std::string method = "OnClick";

  void OnCreate() override;

 private:
  void Forward(const ObjectRef& clicked);
};

}  // namespace engine
