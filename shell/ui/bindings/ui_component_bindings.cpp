#include "shell/ui/bindings/ui_component_bindings.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/lua/class_binder.h"
#include "engine/lua/object_handles.h"
#include "engine/lua/script_function.h"
#include "engine/lua/stack_guard.h"
#include "engine/runtime/log.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/text_label.h"
#include "engine/ui/view_camera.h"
#include "engine/ui/widget.h"
#include "shell/ui/inverse_sliced_sprite.h"
#include "shell/ui/position_adapter.h"
#include "shell/ui/small_behaviours.h"
#include "shell/ui/wrap_grid.h"
#include "shell/ui/wrap_vertical_grid.h"

namespace {

using engine::ObjectRef;
using engine::lua::ClassBinder;
using engine::lua::ScriptFunction;
using MaybeFunction = std::optional<ScriptFunction>;

// A script function as a component callback. Kept as a named type so the
// property getters can hand the same function back to scripts.
template <class... Args>
struct ScriptCallback {
  ScriptFunction function;

  void operator()(Args... args) const {
    if (!function.IsAlive()) return;
    auto called = function.Call(args...);
    if (!called) engine::Log::Write(engine::LogType::Error, called.error().message, called.error().traceback);
  }
};

template <class Callback, class... Args>
void AssignCallback(Callback& callback, MaybeFunction function) {
  if (function) {
    callback = ScriptCallback<Args...>{std::move(*function)};
  } else {
    callback = nullptr;
  }
}

template <class... Args, class Callback>
MaybeFunction CallbackFunction(const Callback& callback) {
  if (const auto* script = callback.template target<ScriptCallback<Args...>>()) return script->function;
  return std::nullopt;
}

template <class T>
engine::ComponentRef<T> ComponentOf(const ObjectRef& object) {
  return object ? object->GetComponent<T>() : engine::ComponentRef<T>{};
}

// What scripts read as a grid's ScrollViewSize and as the safe area.
struct ViewSize {
  double x = 0;
  double y = 0;
};
struct ScreenRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

void BindGrids(lua_State* L) {
  ClassBinder<WrapVerticalGrid>(L, "WrapVerticalGrid")
      .Function("Get", [](ObjectRef object) { return ComponentOf<WrapVerticalGrid>(object); })
      .CallbackType("OnUpdateItem")
      .Property(
          "CellWidth", [](WrapVerticalGrid& self) { return static_cast<double>(self.CellWidth); },
          [](WrapVerticalGrid& self, double width) { self.CellWidth = static_cast<float>(width); })
      .Property(
          "CellHeight", [](WrapVerticalGrid& self) { return static_cast<double>(self.CellHeight); },
          [](WrapVerticalGrid& self, double height) { self.CellHeight = static_cast<float>(height); })
      .Property("ColumnLimit", &WrapVerticalGrid::ColumnLimit)
      .Property("NeedRow", &WrapVerticalGrid::NeedRow)
      .Property("MaxRow", &WrapVerticalGrid::MaxRow)
      .Property(
          "onUpdateItem",
          [](WrapVerticalGrid& self) { return CallbackFunction<ObjectRef, int, int>(self.onUpdateItem); },
          [](WrapVerticalGrid& self, MaybeFunction function) {
            AssignCallback<WrapVerticalGrid::OnUpdateItem, ObjectRef, int, int>(self.onUpdateItem, std::move(function));
          })
      .ReadOnly("ScrollViewSize",
                [](WrapVerticalGrid& self) {
                  const engine::Vector2 size = self.ScrollViewSize();
                  return std::make_shared<ViewSize>(ViewSize{size.x, size.y});
                })
      .ReadOnly("NeedCellCount", [](WrapVerticalGrid& self) { return self.NeedCellCount(); })
      .ReadOnly("IsFull", [](WrapVerticalGrid& self) { return self.IsFull(); })
      .Method("SortBasedOnScrollMovement", [](WrapVerticalGrid& self) { self.SortBasedOnScrollMovement(); })
      .Method("WrapContent", [](WrapVerticalGrid& self) { self.WrapContent(); })
      .Method("ForceUpdateItems", [](WrapVerticalGrid& self) { self.ForceUpdateItems(); });
  ClassBinder<ViewSize>(L, "WrapVerticalGrid.ViewSize").Property("x", &ViewSize::x).Property("y", &ViewSize::y);

  ClassBinder<Kestrel::WrapGrid>(L, "Kestrel.WrapGrid")
      .Function("Get", [](ObjectRef object) { return ComponentOf<Kestrel::WrapGrid>(object); })
      .Method("InitGrid", [](Kestrel::WrapGrid& self) { self.InitGrid(); });
}

void BindSprite(lua_State* L) {
  ClassBinder<InverseSlicedSprite>(L, "InverseSlicedSprite")
      .Function("Get", [](ObjectRef object) { return ComponentOf<InverseSlicedSprite>(object); })
      .ReadOnly("FillWidth", [](InverseSlicedSprite& self) { return self.FillWidth(); })
      .ReadOnly("FillHeight", [](InverseSlicedSprite& self) { return self.FillHeight(); })
      .Property(
          "width", [](InverseSlicedSprite& self) { return self.Width(); },
          [](InverseSlicedSprite& self, int width) { self.SetWidth(width); })
      .Property(
          "height", [](InverseSlicedSprite& self) { return self.Height(); },
          [](InverseSlicedSprite& self, int height) { self.SetHeight(height); })
      .Property(
          "spriteName", [](InverseSlicedSprite& self) { return self.SpriteName(); },
          [](InverseSlicedSprite& self, std::string name) { self.SetSpriteName(std::move(name)); })
      .Method("OnFill", [](InverseSlicedSprite& self) {
        std::vector<engine::Vector3> verts;
        std::vector<engine::Vector2> uvs;
        std::vector<engine::Rgba8> cols;
        self.OnFill(verts, uvs, cols);
        return static_cast<int>(verts.size());
      });
}

void BindAdapters(lua_State* L) {
  ClassBinder<PositionAdapter>(L, "PositionAdapter")
      .Function("Get", [](ObjectRef object) { return ComponentOf<PositionAdapter>(object); })
      .StaticVariable("left", &PositionAdapter::left)
      .StaticVariable("right", &PositionAdapter::right)
      .StaticVariable("bottom", &PositionAdapter::bottom)
      .StaticVariable("top", &PositionAdapter::top)
      .Property("HorizontalConstraint", &PositionAdapter::HorizontalConstraint)
      .Property("HorizontalDistance", &PositionAdapter::HorizontalDistance)
      .Property("VerticalConstraint", &PositionAdapter::VerticalConstraint)
      .Property("VerticalDistance", &PositionAdapter::VerticalDistance)
      .Property(
          "RootCamera", [](PositionAdapter& self) { return self.RootCamera; },
          [](PositionAdapter& self, std::optional<engine::ComponentRef<engine::ViewCamera>> camera) {
            self.RootCamera = camera.value_or(engine::ComponentRef<engine::ViewCamera>{});
          })
      .Method("SetHorizontalConstraint", [](PositionAdapter& self, HorizontalSide side,
                                            int distance) { self.SetHorizontalConstraint(side, distance); })
      .Method("SetVerticalConstraint", [](PositionAdapter& self, VerticalSide side,
                                          int distance) { self.SetVerticalConstraint(side, distance); })
      .Method("RefreshPosition", [](PositionAdapter& self) { self.RefreshPosition(); })
      .Function("RefreshAllPositions", [](ObjectRef root, bool includeInactive) {
        if (root) PositionAdapter::RefreshAllPositions(*root, includeInactive);
      });

  ClassBinder<ScreenAdapter>(L, "ScreenAdapter").Constructor<>().Function("GetSafeArea", [] {
    const engine::Rect area = ScreenAdapter::GetSafeArea();
    return std::make_shared<ScreenRect>(ScreenRect{area.xMin, area.yMin, area.Width(), area.Height()});
  });
  ClassBinder<ScreenRect>(L, "ScreenAdapter.Rect")
      .Property("x", &ScreenRect::x)
      .Property("y", &ScreenRect::y)
      .Property("width", &ScreenRect::width)
      .Property("height", &ScreenRect::height);
}

void BindBehaviours(lua_State* L) {
  ClassBinder<ResultEffect>(L, "ResultEffect")
      .Function("Get", [](ObjectRef object) { return ComponentOf<ResultEffect>(object); })
      .CallbackType("OnUpdateGold")
      .CallbackType("OnAnimationEnd")
      .Property("ChefIndex", &ResultEffect::ChefIndex)
      .Property("FoodIndex", &ResultEffect::FoodIndex)
      .Property(
          "onUpdateLevelGold", [](ResultEffect& self) { return CallbackFunction<int, int>(self.onUpdateLevelGold); },
          [](ResultEffect& self, MaybeFunction function) {
            AssignCallback<ResultEffect::OnUpdateGold, int, int>(self.onUpdateLevelGold, std::move(function));
          })
      .Property(
          "onUpdateFinalGold", [](ResultEffect& self) { return CallbackFunction<int, int>(self.onUpdateFinalGold); },
          [](ResultEffect& self, MaybeFunction function) {
            AssignCallback<ResultEffect::OnUpdateGold, int, int>(self.onUpdateFinalGold, std::move(function));
          })
      .Property(
          "onAnimationEnd", [](ResultEffect& self) { return CallbackFunction<>(self.onAnimationEnd); },
          [](ResultEffect& self, MaybeFunction function) {
            AssignCallback<ResultEffect::OnAnimationEnd>(self.onAnimationEnd, std::move(function));
          })
      .Method("UpdateLevelGold", [](ResultEffect& self) { self.UpdateLevelGold(); })
      .Method("UpdateFinalGold", [](ResultEffect& self) { self.UpdateFinalGold(); })
      .Method("AnimationEnd", [](ResultEffect& self) { self.AnimationEnd(); });

  ClassBinder<ScalableDialogItem>(L, "ScalableDialogItem")
      .Function("Get", [](ObjectRef object) { return ComponentOf<ScalableDialogItem>(object); })
      .Property(
          "BG", [](ScalableDialogItem& self) { return engine::lua::DynamicComponent{self.BG.Get()}; },
          [](ScalableDialogItem& self, std::optional<engine::ComponentRef<engine::Widget>> background) {
            self.BG = background.value_or(engine::ComponentRef<engine::Widget>{});
          })
      .Property(
          "Text", [](ScalableDialogItem& self) { return self.Text; },
          [](ScalableDialogItem& self, std::optional<engine::ComponentRef<engine::TextLabel>> label) {
            self.Text = label.value_or(engine::ComponentRef<engine::TextLabel>{});
          })
      .Property(
          "Arrow", [](ScalableDialogItem& self) { return self.Arrow; },
          [](ScalableDialogItem& self, std::optional<ObjectRef> arrow) { self.Arrow = arrow.value_or(ObjectRef{}); })
      .Property("MaxWidth", &ScalableDialogItem::MaxWidth)
      .Property("MinWidth", &ScalableDialogItem::MinWidth)
      // A value: the script reads a copy and assigns a whole new one.
      .Property(
          "SizeGap", [](ScalableDialogItem& self) { return std::make_shared<engine::Vector2>(self.SizeGap); },
          [](ScalableDialogItem& self, const engine::Vector2& gap) { self.SizeGap = gap; })
      .Method("SetText", [](ScalableDialogItem& self, std::string msg) { self.SetText(msg); });
}

}  // namespace

// The script enumerations below carry these numbers.
static_assert(static_cast<int>(HorizontalSide::Right) == 2 && static_cast<int>(VerticalSide::Bottom) == 2);

namespace Kestrel {

void BindUiComponentClasses(lua_State* L) {
  engine::lua::StackGuard guard(L);
  BindGrids(L);
  BindSprite(L);
  BindAdapters(L);
  BindBehaviours(L);
  engine::lua::BindEnumeration(L, "HorizontalSide", {{"None", 0}, {"Left", 1}, {"Right", 2}});
  engine::lua::BindEnumeration(L, "VerticalSide", {{"None", 0}, {"Top", 1}, {"Bottom", 2}});
}

}  // namespace Kestrel
