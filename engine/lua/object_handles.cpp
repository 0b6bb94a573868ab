#include "engine/lua/object_handles.h"

#include "engine/lua/class_binder.h"
#include "engine/lua/stack_guard.h"
#include "engine/runtime/async_operation.h"
#include "engine/runtime/runtime.h"

namespace engine::lua {

void PushComponent(lua_State* L, engine::Component& component) {
  ScriptState* state = ScriptState::From(L);
  ScriptState::AnyPusher pusher = state == nullptr ? nullptr : state->FindAnyPusher(typeid(component));
  if (pusher == nullptr || !component.IsAlive()) {
    lua_pushnil(L);
    return;
  }
  pusher(L, std::any(component.Self()));
}

engine::Component* ToComponent(lua_State* L, int index) {
  ObjectBox* box = ToBox(L, index);
  ScriptState* state = ScriptState::From(L);
  if (box == nullptr || state == nullptr || box->Target() == nullptr) return nullptr;
  const ScriptState::ComponentCast cast = state->FindComponentCast(box->Type());
  return cast == nullptr ? nullptr : cast(box->Target());
}

namespace {

int IsAliveValue(lua_State* L) {
  ObjectBox* box = ToBox(L, 1);
  lua_pushboolean(L, box != nullptr && box->Target() != nullptr ? 1 : 0);
  return 1;
}

}  // namespace

void BindEngineTypes(lua_State* L) {
  StackGuard guard(L);
  ClassBinder<engine::SceneObject>(L, "SceneObject")
      .Property(
          "name", [](engine::SceneObject& self) { return self.Name(); },
          [](engine::SceneObject& self, std::string name) { self.SetName(std::move(name)); })
      .ReadOnly("activeSelf", [](engine::SceneObject& self) { return self.IsActive(); })
      .ReadOnly("activeInHierarchy", [](engine::SceneObject& self) { return self.IsActiveInHierarchy(); })
      .ReadOnly("childCount", [](engine::SceneObject& self) { return static_cast<double>(self.ChildCount()); })
      .Method("SetActive", [](engine::SceneObject& self, bool active) { self.SetActive(active); })
      .Method("FindChild", [](engine::SceneObject& self, std::string_view path) { return self.FindChild(path); })
      .Method("GetParent",
              [](engine::SceneObject& self) {
                return self.Parent() == nullptr ? engine::ObjectRef{} : self.Parent()->Ref();
              })
      .Method("Destroy", [](engine::SceneObject& self) { engine::SceneObject::Destroy(self.Ref()); })
      .Method("SendMessage",
              [](engine::SceneObject& self, std::string method, std::optional<engine::ObjectRef> object) {
                return self.OwnerRuntime().SendMessage(self, method, object.value_or(engine::ObjectRef{}));
              })
      .RawFunction("IsAlive", IsAliveValue, {{"value"}, "boolean"});
  ClassBinder<engine::AsyncOperation>(L, "AsyncOperation")
      .ReadOnly("isDone", [](engine::AsyncOperation& self) { return self.IsDone(); })
      .ReadOnly("progress", [](engine::AsyncOperation& self) { return static_cast<double>(self.Progress()); });
  if (ScriptState* state = ScriptState::From(L)) {
    state->RegisterAnyPusher(typeid(engine::ObjectRef), [](lua_State* S, const std::any& value) {
      Converter<engine::ObjectRef>::Push(S, std::any_cast<const engine::ObjectRef&>(value));
    });
    // A component's own handle (`Component::Self()`) pushes as its dynamic kind.
    state->RegisterAnyPusher(typeid(engine::ComponentRef<engine::Component>), [](lua_State* S, const std::any& value) {
      engine::Component* component = std::any_cast<const engine::ComponentRef<engine::Component>&>(value).Get();
      if (component == nullptr) {
        lua_pushnil(S);
      } else {
        PushComponent(S, *component);
      }
    });
  }
}

}  // namespace engine::lua
