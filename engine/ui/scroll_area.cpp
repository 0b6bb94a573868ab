#include "engine/ui/scroll_area.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/widget.h"
#include "engine/ui/widget_panel.h"

namespace engine {
namespace {

// Below this speed (local units per second) a glide ends.
constexpr float kStopSpeed = 1;
// The spring ends within this distance of its target.
constexpr float kSpringDone = 0.5f;

// The move along one axis that brings content [low, high] inside view
// [viewLow, viewHigh]; content smaller than the view goes to `alignHigh` ?
// the view's high edge : its low edge.
float ConstrainAxis(float low, float high, float viewLow, float viewHigh, bool alignHigh) {
  // Content offsets move the view over fixed content, so the sign is the
  // content's move: positive when it must go up (or right).
  if (high - low <= viewHigh - viewLow) return alignHigh ? viewHigh - high : viewLow - low;
  if (low > viewLow) return viewLow - low;
  if (high < viewHigh) return viewHigh - high;
  return 0;
}

}  // namespace

WidgetPanel* ScrollArea::Panel() const {
  return Owner().GetComponent<WidgetPanel>().Get();
}

Vector2 ScrollArea::AllowedAxes(Vector2 delta) const {
  switch (movement_) {
    case ScrollMovement::Horizontal:
      return {delta.x, 0};
    case ScrollMovement::Vertical:
      return {0, delta.y};
    case ScrollMovement::Unrestricted:
      return delta;
  }
  return delta;
}

Rect ScrollArea::Bounds() const {
  const WidgetPanel* panel = Panel();
  if (panel == nullptr) return {};
  Rect bounds{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
              std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
  bool any = false;
  for (const Widget* widget : panel->Widgets()) {
    for (const Vector3& corner : widget->WorldCorners()) {
      const Vector3 local = panel->WorldToLocal(corner);
      bounds = {std::min(bounds.xMin, local.x), std::min(bounds.yMin, local.y), std::max(bounds.xMax, local.x),
                std::max(bounds.yMax, local.y)};
      any = true;
    }
  }
  return any ? bounds : Rect{};
}

Vector2 ScrollArea::ConstraintOffset() const {
  const WidgetPanel* panel = Panel();
  if (panel == nullptr) return {};
  const Rect content = Bounds();
  const Rect view = panel->FinalClipRect();
  return AllowedAxes({ConstrainAxis(content.xMin, content.xMax, view.xMin, view.xMax, false),
                      ConstrainAxis(content.yMin, content.yMax, view.yMin, view.yMax, true)});
}

void ScrollArea::MoveRelative(Vector2 delta) {
  delta = AllowedAxes(delta);
  WidgetPanel* panel = Panel();
  if (panel == nullptr || (delta.x == 0 && delta.y == 0)) return;
  SceneObject& object = Owner();
  object.SetLocalPosition(object.LocalPosition() + Vector3{delta.x, delta.y, 0});
  panel->SetClipOffset(panel->ClipOffset() - delta);
}

void ScrollArea::StartSpring(Vector2 offset) {
  const Vector3 position = Owner().LocalPosition();
  springTarget_ = Vector2{position.x, position.y} + offset;
  springing_ = true;
}

bool ScrollArea::RestrictWithinBounds(bool instantly) {
  const Vector2 offset = ConstraintOffset();
  if (std::fabs(offset.x) < 0.001f && std::fabs(offset.y) < 0.001f) return false;
  if (instantly) {
    springing_ = false;
    MoveRelative(offset);
  } else {
    StartSpring(offset);
  }
  return true;
}

void ScrollArea::Press(bool pressed) {
  pressed_ = pressed;
  if (pressed) {
    velocity_ = {};
    dragThisFrame_ = {};
    springing_ = false;
    return;
  }
  if (effect_ == DragEffect::None) velocity_ = {};
  if (restrictWithinPanel && (effect_ == DragEffect::None || velocity_.Length() < kStopSpeed)) {
    RestrictWithinBounds(effect_ != DragEffect::MomentumAndSpring);
  }
}

void ScrollArea::Drag(Vector2 screenDelta) {
  const Vector3 scale = Owner().WorldScale();
  Vector2 delta = AllowedAxes({scale.x != 0 ? screenDelta.x / scale.x : 0, scale.y != 0 ? screenDelta.y / scale.y : 0});
  if (restrictWithinPanel && effect_ == DragEffect::MomentumAndSpring) {
    // Past the edge the content follows the finger at half speed.
    const Vector2 outside = ConstraintOffset();
    if (outside.x != 0) delta.x *= 0.5f;
    if (outside.y != 0) delta.y *= 0.5f;
  }
  MoveRelative(delta);
  dragThisFrame_ += delta;
  if (restrictWithinPanel && effect_ != DragEffect::MomentumAndSpring) RestrictWithinBounds(true);
}

void ScrollArea::OnUpdate() {
  const auto seconds = static_cast<float>(OwnerRuntime().Clock().UnscaledDeltaTime());
  if (seconds <= 0) return;
  if (pressed_) {
    // The speed of the finger, smoothed over the last frames.
    const Vector2 speed = dragThisFrame_ * (1 / seconds);
    velocity_ = velocity_ * 0.5f + speed * 0.5f;
    dragThisFrame_ = {};
    return;
  }
  if (velocity_.Length() >= kStopSpeed) {
    MoveRelative(velocity_ * seconds);
    velocity_ = velocity_ * std::exp(-dampening * seconds);
    if (restrictWithinPanel) {
      if (effect_ == DragEffect::MomentumAndSpring) {
        if (RestrictWithinBounds(false)) velocity_ = {};  // past the edge: the spring takes over
      } else {
        RestrictWithinBounds(true);
      }
    }
    if (velocity_.Length() < kStopSpeed) {
      velocity_ = {};
      if (restrictWithinPanel) RestrictWithinBounds(effect_ != DragEffect::MomentumAndSpring);
    }
  }
  if (springing_) {
    const Vector3 position = Owner().LocalPosition();
    const Vector2 remaining = springTarget_ - Vector2{position.x, position.y};
    Vector2 step = remaining * (1 - std::exp(-springStrength * seconds));
    if ((remaining - step).Length() < kSpringDone) {
      step = remaining;
      springing_ = false;
    }
    MoveRelative(step);
  }
}

}  // namespace engine
