#include "engine/lua/object_handles.h"

#include <stdexcept>
#include <string>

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

ComponentClass Converter<ComponentClass>::Get(lua_State* L, int i) {
  ScriptState* state = ScriptState::From(L);
  if (state == nullptr) return {"(no script state)", nullptr};
  const auto& kinds = state->ComponentKinds();
  if (lua_type(L, i) == LUA_TTABLE) {
    const int table = i < 0 ? lua_gettop(L) + 1 + i : i;
    for (const auto& kind : kinds) {
      PushDottedPath(L, kind.scriptName);
      const bool same = lua_rawequal(L, -1, table) != 0;
      lua_pop(L, 1);
      if (same) return {kind.scriptName, &kind};
    }
    return {"the table given", nullptr};
  }
  const std::string name = Converter<std::string>::Get(L, i);
  const ScriptState::ComponentKind* byLastPart = nullptr;
  int lastPartMatches = 0;
  for (const auto& kind : kinds) {
    if (kind.scriptName == name) return {kind.scriptName, &kind};
    const std::size_t dot = kind.scriptName.rfind('.');
    if (dot != std::string::npos && kind.scriptName.compare(dot + 1, std::string::npos, name) == 0) {
      byLastPart = &kind;
      ++lastPartMatches;
    }
  }
  if (lastPartMatches == 1) return {byLastPart->scriptName, byLastPart};
  return {"'" + name + "'" + (lastPartMatches > 1 ? " (several classes end so: give the whole name)" : ""), nullptr};
}

engine::Component* ToComponent(lua_State* L, int index) {
  ObjectBox* box = ToBox(L, index);
  ScriptState* state = ScriptState::From(L);
  if (box == nullptr || state == nullptr || box->Target() == nullptr) return nullptr;
  const ScriptState::ComponentCast cast = state->FindComponentCast(box->Type());
  return cast == nullptr ? nullptr : cast(box->Target());
}

namespace {

// A component found by class: pushed as its own published kind, or as the
// class it was asked for when its own kind is not published; nil for none.
struct FoundComponent {
  engine::Component* component = nullptr;
  ScriptState::ComponentPush pushAsAsked = nullptr;
};

}  // namespace

template <>
struct Converter<FoundComponent> {
  static std::string Expected(lua_State*) { return "component or nil"; }
  static void Push(lua_State* L, const FoundComponent& found) {
    if (found.component == nullptr) {
      lua_pushnil(L);
      return;
    }
    PushComponent(L, *found.component);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    found.pushAsAsked(L, *found.component);
  }
};

namespace {

// The first live component of `asked` on `self`, in the order added.
FoundComponent FirstComponentOf(engine::SceneObject& self, const ComponentClass& asked) {
  if (asked.kind == nullptr) throw std::invalid_argument("no published component class: " + asked.name);
  for (const auto& component : self.GetComponents<engine::Component>()) {
    if (asked.kind->test(*component)) return {component.Get(), asked.kind->push};
  }
  return {};
}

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
      .Method("GetComponent",
              [](engine::SceneObject& self, ComponentClass kind) { return FirstComponentOf(self, kind); })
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
