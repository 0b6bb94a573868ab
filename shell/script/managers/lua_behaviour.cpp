/*
 * Connects a scene object's life and input to Lua. Lifecycle events and named click messages go to
 * the script table that carries the object's name, while handlers added per object are kept in
 * maps keyed by the object's address and called from its pointer listener. Click handlers also
 * have a lock, a count of seconds that each update advances and each accepted click sets back to
 * zero. Destruction unloads the bundle if the component is set to delete it, then drops all
 * handlers.
 */
#include "shell/script/managers/lua_behaviour.h"

#include <stdexcept>
#include <utility>

#include "engine/lua/object_handles.h"
#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/pointer_listener.h"
#include "shell/core/util.h"
#include "shell/script/managers/resource_manager.h"
#include "shell/script/managers/script_util.h"

namespace Kestrel {
namespace {

// Handler calls hand their errors back as values, so logging here ends the matter and the input
// call carries on.
void LogScriptError(const engine::lua::ScriptError& error) {
  engine::Log::Write(engine::LogType::Error, error.message, error.traceback);
}

// The listener callbacks reach the component through a weak handle: once it
// is gone they call nothing.
struct WeakBehaviour {
  // `behaviour` is a plain pointer and may be used only while `ref` still resolves, which is why
  // callers go through `Get`.
  engine::ComponentRef<engine::Component> ref;
  LuaBehaviour* behaviour;
  LuaBehaviour* Get() const { return ref.Get() != nullptr ? behaviour : nullptr; }
};

WeakBehaviour WeakSelf(LuaBehaviour& self) {
  return {self.Self(), &self};
}

// Drops the entry of a destroyed object whose address a new object now has.
template <class Map>
void ForgetIfGone(Map& handlers, const engine::SceneObject* key) {
  // The handle turns empty when its object is destroyed, but the address key stays. Without this,
  // a new object at that address would be refused as already having a handler.
  const auto found = handlers.find(key);
  if (found != handlers.end() && !found->second.object) handlers.erase(found);
}

}  // namespace

LuaBehaviour::LuaBehaviour() {
  RegisterMessageHandler(std::string(engine::PointerInput::kClickMessage),
                         [this](const engine::ObjectRef&) { OnClick(); });
  RegisterMessageHandler("OnClickEvent", [this](const engine::ObjectRef& go) { OnClickEvent(go); });
}

void LuaBehaviour::CallTable(std::string_view event, const std::vector<std::any>& args) {
  Util::CallMethodWith(Owner().Name(), event, args);
}

void LuaBehaviour::OnCreate() {
  CallTable("Awake", {Owner().Ref()});
}

void LuaBehaviour::OnFirstRun() {
  CallTable("Start", {});
}

void LuaBehaviour::OnClick() {
  CallTable("OnClick", {});
}

void LuaBehaviour::OnClickEvent(const engine::ObjectRef& go) {
  CallTable("OnClick", {go});
}

void LuaBehaviour::OnInit(std::shared_ptr<AssetBundle> assetBundle, bool deleteBundle,
                          std::optional<std::string> text) {
  // Only stores the values; `_deleteBundle` has its effect in `OnDestroy`. A null bundle is
  // accepted and makes `LoadAsset` return nothing.
  bundle = std::move(assetBundle);
  _deleteBundle = deleteBundle;
  data = std::move(text);
}

std::optional<engine::ObjectTemplate> LuaBehaviour::LoadAsset(std::string_view name) {
  if (!bundle) return std::nullopt;
  // The resource manager is preferred; the default reader below serves only when there is none. A
  // failed load there gives an empty result and its reason is dropped.
  if (auto* resources = ResManager()) return resources->TemplateOf(*bundle, name);
  const engine::SceneDescriptionReader reader;
  auto made = bundle->LoadTemplate(name, reader);
  if (!made) return std::nullopt;
  return std::move(*made);
}

void LuaBehaviour::AddClick(const engine::ObjectRef& go, const engine::lua::ScriptFunction& luafunc) {
  if (!go || !luafunc) return;
  ForgetIfGone(buttons, go.Get());
  if (buttons.contains(go.Get())) {
    throw std::invalid_argument("LuaBehaviour.AddClick: '" + go->Name() + "' already has a click handler");
  }
  buttons.emplace(go.Get(), Handler{go, luafunc});
  // Starts full, so the first click passes without waiting: with the default, 0.15 < 0.15 is
  // false.
  button_click_lock[go.Get()] = click_lock_time;
  auto listener = engine::PointerListener::Get(*go);
  if (!listener) return;
  // Holds a weak handle because the listener belongs to the clicked object, which can outlive this
  // component.
  listener->onClick = [self = WeakSelf(*this)](engine::SceneObject& clicked) {
    if (auto* behaviour = self.Get()) behaviour->ThrottledClick(clicked);
  };
}

void LuaBehaviour::ThrottledClick(engine::SceneObject& go) {
  const auto lock = button_click_lock.find(&go);
  if (lock == button_click_lock.end()) return;
  // Equality passes, so a click exactly `click_lock_time` after the last accepted one counts. The
  // limit is read at each click, so changing it affects handlers already added.
  if (lock->second < click_lock_time) return;
  // Reset before the call, so a handler that triggers another click on the same object is
  // throttled, and one that fails has still used up its turn.
  lock->second = 0;
  const auto handler = buttons.find(&go);
  if (handler == buttons.end()) return;
  // A copy: the handler may remove itself while it runs.
  const engine::lua::ScriptFunction function = handler->second.function;
  const auto called = function.Call(go.Ref());
  if (!called) LogScriptError(called.error());
}

// Mirrors `AddClick` without a lock: presses are not throttled. Both listener callbacks end in
// `Press`, which tells them apart by its flags.
void LuaBehaviour::AddPress(const engine::ObjectRef& go, const engine::lua::ScriptFunction& luafunc) {
  if (!go || !luafunc) return;
  ForgetIfGone(press_buttons, go.Get());
  if (press_buttons.contains(go.Get())) {
    throw std::invalid_argument("LuaBehaviour.AddPress: '" + go->Name() + "' already has a press handler");
  }
  press_buttons.emplace(go.Get(), Handler{go, luafunc});
  auto listener = engine::PointerListener::Get(*go);
  if (!listener) return;
  listener->onPress = [self = WeakSelf(*this)](engine::SceneObject& pressed, bool down) {
    if (auto* behaviour = self.Get()) behaviour->Press(pressed, down, false);
  };
  listener->onLongPress = [self = WeakSelf(*this)](engine::SceneObject& pressed) {
    if (auto* behaviour = self.Get()) behaviour->Press(pressed, true, true);
  };
}

void LuaBehaviour::Press(engine::SceneObject& go, bool pressed, bool longPress) {
  const auto handler = press_buttons.find(&go);
  if (handler == press_buttons.end()) return;
  // Copied for the same reason as in `ThrottledClick`: the script may erase the map entry while it
  // runs.
  const engine::lua::ScriptFunction function = handler->second.function;
  const auto called = function.Call(go.Ref(), pressed, longPress);
  if (!called) LogScriptError(called.error());
}

void LuaBehaviour::RemoveClick(const engine::ObjectRef& go) {
  if (!go) return;
  buttons.erase(go.Get());
  // The lock goes with its handler, so `OnUpdate` has nothing to advance for this object and
  // adding it again starts with a full lock.
  button_click_lock.erase(go.Get());
}

void LuaBehaviour::RemovePress(const engine::ObjectRef& go) {
  if (!go) return;
  press_buttons.erase(go.Get());
}

void LuaBehaviour::ClearClick() {
  buttons.clear();
  button_click_lock.clear();
}

void LuaBehaviour::ClearPress() {
  press_buttons.clear();
}

void LuaBehaviour::OnUpdate() {
  // With no handler there is nothing to advance; the result is the same as
  // walking an empty map, without the key list.
  if (button_click_lock.empty()) return;
  const auto delta = static_cast<float>(OwnerRuntime().Clock().DeltaTime());
  // Keys first: a lock may be dropped while the map is walked.
  std::vector<const engine::SceneObject*> keys;
  keys.reserve(button_click_lock.size());
  for (const auto& entry : button_click_lock) keys.push_back(entry.first);
  for (const auto* key : keys) {
    // Grows without a cap, as only the comparison with `click_lock_time` matters. At time scale 0
    // the delta is 0 and the lock stands still.
    if (const auto lock = button_click_lock.find(key); lock != button_click_lock.end()) lock->second += delta;
  }
}

void LuaBehaviour::OnDestroy() {
  // Copied up front for the log lines before and after the clean-up.
  const std::string name = Owner().Name();
  if (_deleteBundle && bundle && bundle->IsLoaded()) {
    engine::Log::Info(name + " delete bundle...");
    if (auto* resources = ResManager()) {
      resources->UnloadBundle(bundle);
    } else {
      bundle->Unload(true);
    }
    bundle.reset();
  }
  // The handlers release their script functions before `ClearMemory` runs, so this component no
  // longer holds them at that point.
  ClearClick();
  ClearPress();
  ScriptUtil::ClearMemory();
  Util::Log("~" + name + " was destroy!");
}

}  // namespace Kestrel
