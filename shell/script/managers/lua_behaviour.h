#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/lua/script_function.h"
#include "engine/runtime/handle.h"
#include "engine/runtime/object_template.h"
#include "shell/core/base.h"
#include "shell/script/managers/asset_bundle.h"

namespace Kestrel {

// Ties a scene object to the global script table named after the object:
// forwards "Awake" (with the object, when the component is created),
// "Start" (first run) and "OnClick" to that table's functions, looked up by
// the object's current name at each event, and skipped when missing.
//
// Clicks reach it by name, as engine messages that carry a scene object
// (`Runtime::SendMessage(target, method, object)`): "OnClick", which the UI
// toolkit sends to the clicked object's components, calls the table's
// OnClick() with no arguments; "OnClickEvent", which other components send
// with a clicked object (a `ClickMessage` button set up to send its clicks
// here), calls OnClick(go) with that object.
//
// Click handlers (`AddClick`) are throttled per object: a click is accepted
// when at least `click_lock_time` seconds of game time passed since the last
// accepted one (the first is accepted at once); the locks advance by the
// scaled frame time. Press handlers get (object, pressed, false) on press and
// release and (object, true, true) on a long press.
//
// Callbacks run on the main thread inside the toolkit's input call. A
// handler's script error is written to the engine log and later events still
// run. After `RemoveClick`, `ClearClick` or destruction the listener's
// callback on the object stays but calls nothing.
//
// Ownership: the component holds the script function references of its
// handlers and releases each one when the handler goes. When `_deleteBundle`
// is set, destroying the component unloads `bundle` with its loaded objects
// through the resource manager. Main thread only.
class LuaBehaviour : public Base {
 public:
  // Set by OnInit; the shell never reads `data`.
  std::optional<std::string> data;
  std::shared_ptr<AssetBundle> bundle;
  float click_lock_time = 0.15f;

  void OnInit(std::shared_ptr<AssetBundle> assetBundle, bool deleteBundle, std::optional<std::string> text);
  std::optional<engine::ObjectTemplate> LoadAsset(std::string_view name);

  // Adding a second handler for one object throws std::invalid_argument and
  // keeps the first.
  void AddClick(const engine::ObjectRef& go, const engine::lua::ScriptFunction& luafunc);
  void AddPress(const engine::ObjectRef& go, const engine::lua::ScriptFunction& luafunc);
  void RemoveClick(const engine::ObjectRef& go);
  void RemovePress(const engine::ObjectRef& go);
  void ClearClick();
  void ClearPress();

  // The hook other components call by name ("OnClickEvent") with a clicked object.
  void OnClickEvent(const engine::ObjectRef& go);
  // The toolkit's click on the component's own object ("OnClick").
  void OnClick();

  LuaBehaviour();

  bool HasClick(const engine::SceneObject& go) const { return buttons.contains(&go); }
  bool HasPress(const engine::SceneObject& go) const { return press_buttons.contains(&go); }
  bool DeletesBundle() const { return _deleteBundle; }

  void OnCreate() override;
  void OnFirstRun() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  struct Handler {
    engine::ObjectRef object;
    engine::lua::ScriptFunction function;
  };

  void ThrottledClick(engine::SceneObject& go);
  void Press(engine::SceneObject& go, bool pressed, bool longPress);
  void CallTable(std::string_view event, const std::vector<std::any>& args);

  std::map<const engine::SceneObject*, Handler> buttons;
  std::map<const engine::SceneObject*, Handler> press_buttons;
  std::map<const engine::SceneObject*, float> button_click_lock;
  bool _deleteBundle = true;
};

}  // namespace Kestrel
