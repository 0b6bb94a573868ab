/*
 * Publishes the UI toolkit's widgets, panels, cameras and pointer input to Lua as classes,
 * functions and enumerations. BindUiClasses runs the four Bind functions under one stack guard and
 * then adds the enumerations. Script calls go in through small lambdas that turn Lua doubles into
 * the toolkit's floats and back. Events travel the other way: a component keeps a lambda that
 * holds the script function, and that lambda hands its arguments to CallScript, which makes the
 * call and logs a failure.
 */
#include "engine/ui/bindings/ui_bindings.h"

#include <any>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/lua/class_binder.h"
#include "engine/lua/script_function.h"
#include "engine/lua/stack_guard.h"
#include "engine/runtime/log.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/atlas_sprite.h"
#include "engine/ui/design_root.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/pointer_listener.h"
#include "engine/ui/screen_capture.h"
#include "engine/ui/scroll_area.h"
#include "engine/ui/text_label.h"
#include "engine/ui/texture_widget.h"
#include "engine/ui/view_camera.h"
#include "engine/ui/widget_panel.h"

namespace engine {
namespace {

using lua::ClassBinder;
using lua::ScriptFunction;

// Each argument is copied into a std::any under the type given here, so pass a handle such as
// object.Ref() rather than a SceneObject reference, and doubles for numbers. The outcome is
// checked here and not passed back, so the event handlers that use this have no script error to
// deal with.
template <class... Args>
void CallScript(const ScriptFunction& function, const Args&... args) {
  // A component can outlive the script state, so a stored callback may still fire after the state
  // has closed. This test has to come before the call.
  if (!function.IsAlive()) return;
  auto called = function.CallWith({std::any(args)...});
  if (!called) Log::Write(LogType::Error, called.error().message, called.error().traceback);
}

// Looks the component up without adding one. An empty handle is answered with an empty reference,
// so it is not dereferenced.
template <class T>
ComponentRef<T> ComponentOf(const ObjectRef& object) {
  return object ? object->GetComponent<T>() : ComponentRef<T>{};
}

// The members every widget class shares, added to each published class.
template <class T>
ClassBinder<T>& WithWidgetMembers(ClassBinder<T>& binder) {
  // Get is registered for each class because the lambda has to look up T itself: TextLabel.Get on
  // an object that carries just an AtlasSprite gives nil.
  binder.Function("Get", [](ObjectRef object) { return ComponentOf<T>(object); })
      .Property(
          "width", [](T& self) { return self.Width(); }, [](T& self, int width) { self.SetWidth(width); })
      .Property(
          "height", [](T& self) { return self.Height(); }, [](T& self, int height) { self.SetHeight(height); })
      .Property(
          "depth", [](T& self) { return self.Depth(); }, [](T& self, int depth) { self.SetDepth(depth); })
      .Property(
          "alpha", [](T& self) { return static_cast<double>(self.Alpha()); },
          [](T& self, double alpha) { self.SetAlpha(static_cast<float>(alpha)); })
      .Method("SetColour",
              [](T& self, double r, double g, double b, std::optional<double> a) {
                // Alpha is optional and falls back to the widget's current one. SetColour(1, 0, 0)
                // on a widget with alpha 0.5 gives (1, 0, 0, 0.5), so a recolour does not undo a
                // fade.
                self.SetColour({static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                                static_cast<float>(a.value_or(self.Alpha()))});
              })
      .Method("MarkAsChanged", [](T& self) { self.MarkAsChanged(); })
      .ReadOnly("sceneObject", [](T& self) { return self.Owner().Ref(); });
  // Handing the binder back lets the caller chain the members of its own class after the shared
  // ones.
  return binder;
}

void BindWidgets(lua_State* L) {
  // The base of the widget classes: what a member that takes any widget
  // names (a handle of any published widget class is accepted there).
  ClassBinder<Widget>(L, "Widget");
  // The components are floats while Lua numbers are doubles, so a value can come back rounded: 0.1
  // set by a script reads back as about 0.1000000015.
  ClassBinder<Vector2>(L, "Vector2")
      .Constructor<>()
      .Constructor<float, float>()
      .Property(
          "x", [](Vector2& self) { return static_cast<double>(self.x); },
          [](Vector2& self, double x) { self.x = static_cast<float>(x); })
      .Property(
          "y", [](Vector2& self) { return static_cast<double>(self.y); },
          [](Vector2& self, double y) { self.y = static_cast<float>(y); });

  // The widget binders are named variables because WithWidgetMembers takes a non-const reference,
  // which cannot bind to a temporary.
  ClassBinder<TextLabel> label(L, "TextLabel");
  WithWidgetMembers(label)
      .Property(
          "text", [](TextLabel& self) { return self.Text(); },
          [](TextLabel& self, std::string text) {
            // The check runs before SetText, so a refused text leaves the label as it was. The
            // exception reaches the script as a Lua error that carries this message after the
            // property's name.
            if (auto fits = TextLabel::CheckText(text); !fits) throw std::runtime_error(fits.error());
            self.SetText(std::move(text));
          })
      .Property(
          "fontSize", [](TextLabel& self) { return self.FontSize(); },
          [](TextLabel& self, int size) { self.SetFontSize(size); })
      .Property(
          "overflow", [](TextLabel& self) { return self.Overflow(); },
          [](TextLabel& self, LabelOverflow overflow) { self.SetOverflow(overflow); })
      .Property(
          "maxWidth", [](TextLabel& self) { return self.MaxWidth(); },
          [](TextLabel& self, int width) { self.SetMaxWidth(width); })
      .ReadOnly("printedWidth", [](TextLabel& self) { return static_cast<double>(self.PrintedSize().x); })
      .ReadOnly("printedHeight", [](TextLabel& self) { return static_cast<double>(self.PrintedSize().y); });

  ClassBinder<AtlasSprite> sprite(L, "AtlasSprite");
  WithWidgetMembers(sprite)
      .Property(
          "spriteName", [](AtlasSprite& self) { return self.SpriteName(); },
          [](AtlasSprite& self, std::string name) { self.SetSpriteName(std::move(name)); })
      .Property(
          "fillAmount", [](AtlasSprite& self) { return static_cast<double>(self.FillAmount()); },
          [](AtlasSprite& self, double amount) { self.SetFillAmount(static_cast<float>(amount)); })
      .Property(
          "drawType", [](AtlasSprite& self) { return self.DrawType(); },
          [](AtlasSprite& self, SpriteDrawType type) { self.SetDrawType(type); })
      .Method("MakePixelPerfect", [](AtlasSprite& self) { self.MakePixelPerfect(); });

  // Scripts get the shared widget members and nothing more here; the texture itself is not
  // exposed.
  ClassBinder<TextureWidget> texture(L, "TextureWidget");
  WithWidgetMembers(texture);
}

void BindPanels(lua_State* L) {
  ClassBinder<WidgetPanel>(L, "WidgetPanel")
      .Function("Get", [](ObjectRef object) { return ComponentOf<WidgetPanel>(object); })
      .Function("SetActiveUnderPanel",
                [](ObjectRef object, bool active) {
                  // An empty handle is ignored, since the call below needs a real object to
                  // dereference.
                  if (object) WidgetPanel::SetActiveUnderPanel(*object, active);
                })
      .Property(
          "depth", [](WidgetPanel& self) { return self.Depth(); },
          [](WidgetPanel& self, int depth) { self.SetDepth(depth); })
      .Property(
          "alpha", [](WidgetPanel& self) { return static_cast<double>(self.Alpha()); },
          [](WidgetPanel& self, double alpha) { self.SetAlpha(static_cast<float>(alpha)); })
      .ReadOnly("viewWidth", [](WidgetPanel& self) { return static_cast<double>(self.ViewSize().x); })
      .ReadOnly("viewHeight", [](WidgetPanel& self) { return static_cast<double>(self.ViewSize().y); })
      .ReadOnly("clipOffsetX", [](WidgetPanel& self) { return static_cast<double>(self.ClipOffset().x); })
      .ReadOnly("clipOffsetY", [](WidgetPanel& self) { return static_cast<double>(self.ClipOffset().y); })
      .Method("SetClipOffset",
              [](WidgetPanel& self, double x, double y) {
                // The casts are required: a double variable may not narrow to float inside a
                // braced initialiser.
                self.SetClipOffset({static_cast<float>(x), static_cast<float>(y)});
              })
      .Method("SetClipMove", [](WidgetPanel& self, ScriptFunction function) {
        // The script function is captured by value, so the panel keeps its own copy for as long as
        // the handler is set. Setting another handler replaces this one. The script receives the
        // panel's handle, not the C++ reference.
        self.onClipMove = [function](WidgetPanel& panel) { CallScript(function, panel.Self()); };
      });

  ClassBinder<ScrollArea>(L, "ScrollArea")
      .Function("Get", [](ObjectRef object) { return ComponentOf<ScrollArea>(object); })
      .Property(
          "restrictWithinPanel", [](ScrollArea& self) { return self.restrictWithinPanel; },
          [](ScrollArea& self, bool restrict) { self.restrictWithinPanel = restrict; })
      .Property(
          "movement", [](ScrollArea& self) { return self.Movement(); },
          [](ScrollArea& self, ScrollMovement movement) { self.SetMovement(movement); })
      .Method("MoveRelative",
              [](ScrollArea& self, double x, double y) {
                self.MoveRelative({static_cast<float>(x), static_cast<float>(y)});
              })
      .Method("RestrictWithinBounds",
              [](ScrollArea& self, bool instantly) { return self.RestrictWithinBounds(instantly); });

  ClassBinder<ViewCamera>(L, "ViewCamera")
      .Function("Get", [](ObjectRef object) { return ComponentOf<ViewCamera>(object); })
      .Function("Main",
                [] {
                  // There may be no main camera. Both branches yield a ComponentRef, so the script
                  // gets an empty reference in that case and not a raw pointer.
                  ViewCamera* camera = ViewCamera::Main();
                  return camera == nullptr ? ComponentRef<ViewCamera>{} : camera->SelfAs<ViewCamera>();
                })
      .ReadOnly("screenWidth", [](ViewCamera& self) { return self.ScreenWidth(); })
      .ReadOnly("screenHeight", [](ViewCamera& self) { return self.ScreenHeight(); })
      .Method("SetScreenSize", [](ViewCamera& self, int width, int height) { self.SetScreenSize(width, height); })
      .ReadOnly("sceneObject", [](ViewCamera& self) { return self.Owner().Ref(); });

  ClassBinder<DesignRoot>(L, "DesignRoot")
      .Function("Get", [](ObjectRef object) { return ComponentOf<DesignRoot>(object); })
      .Property(
          "fitWidth", [](DesignRoot& self) { return self.FitWidth(); },
          [](DesignRoot& self, bool fit) { self.SetFitWidth(fit); })
      .Property(
          "fitHeight", [](DesignRoot& self) { return self.FitHeight(); },
          [](DesignRoot& self, bool fit) { self.SetFitHeight(fit); })
      .Method("UpdateScale", [](DesignRoot& self) { self.UpdateScale(); });
}

void BindInput(lua_State* L) {
  // Get differs from the other classes here: it goes through PointerListener::Get, which adds a
  // listener when the object has none. Each Set method stores one function per event, so a second
  // SetClick replaces the first and does not add to it.
  ClassBinder<PointerListener>(L, "PointerListener")
      .Function(
          "Get",
          [](ObjectRef object) { return object ? PointerListener::Get(*object) : ComponentRef<PointerListener>{}; })
      .Method("SetClick",
              [](PointerListener& self, ScriptFunction function) {
                // The toolkit passes a SceneObject reference, and Ref() turns it into a handle
                // that can be copied into the argument list and kept by the script.
                self.onClick = [function](SceneObject& object) { CallScript(function, object.Ref()); };
              })
      .Method("SetPress",
              [](PointerListener& self, ScriptFunction function) {
                self.onPress = [function](SceneObject& object, bool pressed) {
                  CallScript(function, object.Ref(), pressed);
                };
              })
      .Method("SetLongPress",
              [](PointerListener& self, ScriptFunction function) {
                self.onLongPress = [function](SceneObject& object) { CallScript(function, object.Ref()); };
              })
      .Method("SetDrag",
              [](PointerListener& self, ScriptFunction function) {
                self.onDrag = [function](SceneObject& object, Vector2 delta) {
                  // The movement is split into two doubles, so the script function takes (object,
                  // dx, dy) and not a Vector2.
                  CallScript(function, object.Ref(), static_cast<double>(delta.x), static_cast<double>(delta.y));
                };
              })
      .Method("Clear", [](PointerListener& self) {
        // Emptying the four slots also destroys the captured script functions, which releases the
        // references they hold. A new Set method has to be matched by a line here.
        self.onClick = nullptr;
        self.onPress = nullptr;
        self.onLongPress = nullptr;
        self.onDrag = nullptr;
      });

  ClassBinder<PointerInput>(L, "PointerInput")
      .Function("PressedObject",
                [] {
                  // The input component is looked up at each call and not kept, because it belongs
                  // to a scene object that may come and go. Without one, PressedObject gives an
                  // empty handle and Click and Drag give false.
                  PointerInput* input = PointerInput::Find();
                  return input != nullptr ? input->PressedObject() : ObjectRef{};
                })
      .Function("Click",
                [](std::string path) {
                  PointerInput* input = PointerInput::Find();
                  return input != nullptr && input->Click(path);
                })
      .Function("Drag", [](std::string path, double dx, double dy, std::optional<int> frames) {
        PointerInput* input = PointerInput::Find();
        // A missing frame count becomes 1, but an explicit 0 is passed on as it is, and a drag of
        // 0 frames moves and releases at once.
        return input != nullptr &&
               input->Drag(path, {static_cast<float>(dx), static_cast<float>(dy)}, frames.value_or(1));
      });
}

// What the main camera shows now, written as a PNG.
struct UiFrame {};

void BindCapture(lua_State* L) {
  ClassBinder<UiFrame>(L, "UiFrame").Function("Capture", [](std::string file) {
    const auto captured = CaptureScreenshot(file);
    // Failure is returned as nil and the reason, not raised, so a script can test the result or
    // wrap the call in assert.
    if (!captured) return lua::MultipleResults{{lua::Nil{}, captured.error()}};
    return lua::MultipleResults{{true}};
  });
}

}  // namespace

// The script enumerations below carry these numbers.
static_assert(static_cast<int>(LabelOverflow::ResizeHeight) == 3 && static_cast<int>(SpriteDrawType::Advanced) == 4 &&
              static_cast<int>(ScrollMovement::Unrestricted) == 2);

void BindUiClasses(lua_State* L) {
  // Created first so that its lifetime covers all the binding calls below.
  lua::StackGuard guard(L);
  BindWidgets(L);
  BindPanels(L);
  BindInput(L);
  BindCapture(L);
  // These names and numbers are written by hand and have to match the C++ enumerators. The
  // assertion above compares one value of each enumeration, so when an enumerator is added or
  // moved, update the list here as well.
  lua::BindEnumeration(L, "LabelOverflow",
                       {{"ShrinkContent", 0}, {"ClampContent", 1}, {"ResizeFreely", 2}, {"ResizeHeight", 3}});
  lua::BindEnumeration(L, "SpriteDrawType",
                       {{"Simple", 0}, {"Sliced", 1}, {"Tiled", 2}, {"Filled", 3}, {"Advanced", 4}});
  lua::BindEnumeration(L, "ScrollMovement", {{"Horizontal", 0}, {"Vertical", 1}, {"Unrestricted", 2}});
}

}  // namespace engine
