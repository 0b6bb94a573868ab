#pragma once

#include <functional>
#include <string>
#include <utility>

#include "engine/runtime/handle.h"

namespace engine {

class Runtime;
class SceneObject;

// A scene-object template: something that builds a fresh tree of scene
// objects each time it is instantiated, the way a screen stored in an asset
// bundle is made live. What builds the tree is up to whoever made the
// template (a scene description reader, a test); the runtime only runs it.
//
// Copies share the builder. Main thread only; the builder runs inside
// `Instantiate` and must not keep the parent pointer.
class ObjectTemplate {
 public:
  using Builder = std::function<ObjectRef(Runtime&, SceneObject* parent)>;

  ObjectTemplate() = default;
  ObjectTemplate(std::string name, Builder build) : name_(std::move(name)), build_(std::move(build)) {}

  // The name of the root object the template makes.
  const std::string& Name() const { return name_; }
  bool IsEmpty() const { return !build_; }

  // A new tree under `parent` (or among the roots); an empty handle when the
  // template is empty or its builder failed.
  ObjectRef Instantiate(Runtime& runtime, SceneObject* parent = nullptr) const {
    return build_ ? build_(runtime, parent) : ObjectRef{};
  }

 private:
  std::string name_;
  Builder build_;
};

}  // namespace engine
