#pragma once

#include <any>
#include <string>
#include <typeindex>

#include <lua.hpp>

#include "engine/lua/object_box.h"
#include "engine/lua/script_state.h"
#include "engine/lua/stack_values.h"
#include "engine/runtime/component.h"
#include "engine/runtime/handle.h"
#include "engine/runtime/scene_object.h"

// Scene objects and components cross into scripts as weak handles: the
// script's value never keeps the object alive, and once the object is
// destroyed every method called on it is a script error ("calling
// 'SceneObject:SetActive' on a destroyed SceneObject") instead of a read of
// freed memory. `SceneObject.IsAlive(value)` tells scripts which it is.
namespace engine::lua {

template <>
struct HolderTraits<engine::ObjectRef> {
  using Object = engine::SceneObject;
  static engine::SceneObject* Resolve(const engine::ObjectRef& ref) { return ref.Get(); }
};

// A component handle typed as the component's own kind T; the weak part is
// the component's own handle, so it reads as gone with the component.
template <class T>
struct ComponentHandle {
  engine::ComponentRef<engine::Component> ref;
};

template <class T>
struct HolderTraits<ComponentHandle<T>> {
  using Object = T;
  static T* Resolve(const ComponentHandle<T>& handle) { return static_cast<T*>(handle.ref.Get()); }
};

// Scene objects as arguments and results. An empty handle pushes nil; a
// handle to a destroyed object still pushes a (destroyed) handle.
template <>
struct Converter<engine::ObjectRef> {
  static bool Is(lua_State* L, int i) { return ToHolder<engine::ObjectRef>(L, i) != nullptr; }
  static engine::ObjectRef Get(lua_State* L, int i) {
    const auto* holder = ToHolder<engine::ObjectRef>(L, i);
    return holder == nullptr ? engine::ObjectRef{} : *holder;
  }
  static void Push(lua_State* L, const engine::ObjectRef& ref) {
    if (ref == engine::ObjectRef{}) {
      lua_pushnil(L);
    } else {
      PushBox(L, ref);
    }
  }
  static std::string Expected(lua_State*) { return "SceneObject"; }
};

// The live engine component a script value holds (a handle of any
// published component kind), or null for anything else.
engine::Component* ToComponent(lua_State* L, int index);

// Components as results: pushed as a handle of their published kind T. As
// arguments: a handle of any published kind whose component is a T (an
// `AtlasSprite` handle where a `Widget` is asked for).
template <class T>
struct Converter<engine::ComponentRef<T>> {
  static bool Is(lua_State* L, int i) {
    engine::Component* component = ToComponent(L, i);
    return component != nullptr && dynamic_cast<T*>(component) != nullptr;
  }
  static engine::ComponentRef<T> Get(lua_State* L, int i) {
    engine::Component* component = ToComponent(L, i);
    return component == nullptr ? engine::ComponentRef<T>{} : component->SelfAs<T>();
  }
  static void Push(lua_State* L, const engine::ComponentRef<T>& ref) {
    if (!ref) {
      lua_pushnil(L);
    } else {
      PushBox(L, ComponentHandle<T>{engine::ComponentRef<engine::Component>(ref)});
    }
  }
  static std::string Expected(lua_State* L) { return ClassNameOf(L, TypeKeyOf<T>()); }
};

// Pushes `component` as a handle of its dynamic kind when that kind was
// published (see `RegisterComponentClass`), otherwise nil.
void PushComponent(lua_State* L, engine::Component& component);

// A component to push as its dynamic kind (nil when null or unpublished);
// the result type of bound functions that find components by name.
struct DynamicComponent {
  engine::Component* component = nullptr;
};

template <>
struct Converter<DynamicComponent> {
  static void Push(lua_State* L, const DynamicComponent& value) {
    if (value.component == nullptr) {
      lua_pushnil(L);
    } else {
      PushComponent(L, *value.component);
    }
  }
  static std::string Expected(lua_State*) { return "component or nil"; }
};

// A component class as scripts name it in `SceneObject:GetComponent(class)`:
// its class table (`Kestrel.GameManager`) or its script name, whole
// ("Kestrel.GameManager") or as its last part ("GameManager") when only one
// published class ends so. `test` is null when the value names none; `name`
// then says what was given.
struct ComponentClass {
  std::string name;
  const ScriptState::ComponentKind* kind = nullptr;
};

template <>
struct Converter<ComponentClass> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TTABLE; }
  static ComponentClass Get(lua_State* L, int i);
  static std::string Expected(lua_State*) { return "component class or its name"; }
};

// Lets `PushComponent` and `PushAny` push components of kind T, and
// `SceneObject:GetComponent` find them by `scriptName`; the class binder
// calls it for every published component kind.
template <class T>
void RegisterComponentClass(lua_State* L, std::string scriptName) {
  ScriptState* state = ScriptState::From(L);
  if (state == nullptr) return;
  state->RegisterComponentKind(
      {std::move(scriptName),
       [](const engine::Component& component) { return dynamic_cast<const T*>(&component) != nullptr; },
       [](lua_State* S, engine::Component& component) { PushBox(S, ComponentHandle<T>{component.Self()}); }});
  // Keyed by the component's dynamic type: the any holds its own handle.
  state->RegisterAnyPusher(typeid(T), [](lua_State* S, const std::any& value) {
    const auto& ref = std::any_cast<const engine::ComponentRef<engine::Component>&>(value);
    PushBox(S, ComponentHandle<T>{ref});
  });
  state->RegisterAnyPusher(typeid(engine::ComponentRef<T>), [](lua_State* S, const std::any& value) {
    Converter<engine::ComponentRef<T>>::Push(S, std::any_cast<const engine::ComponentRef<T>&>(value));
  });
  state->RegisterComponentCast(TypeKeyOf<T>(),
                               [](void* target) -> engine::Component* { return static_cast<T*>(target); });
}

// Publishes the engine's types: `SceneObject` (name, active flag, children,
// destroy, the first component of a published class, `GetComponent(class)`,
// `SceneObject.IsAlive(value)` for any handle, and
// `object:SendMessage(method, other)`, which calls the handlers of `method`
// that take a scene object on the object's components and says whether any
// ran) and `AsyncOperation`
// (`isDone`, `progress`, an engine wait for `WaitFor`), and lets `std::any`
// carry scene objects into scripts.
void BindEngineTypes(lua_State* L);

}  // namespace engine::lua
