#include "engine/ui/pointer_input.h"

#include <algorithm>

#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/pointer_listener.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/view_camera.h"
#include "engine/ui/widget.h"
#include "engine/ui/widget_panel.h"

namespace engine {
namespace {

bool Inside(const std::array<Vector3, 4>& corners, Vector3 point) {
  return point.x >= corners[0].x && point.x <= corners[2].x && point.y >= corners[0].y && point.y <= corners[2].y;
}

}  // namespace

const ViewCamera* PointerInput::Camera() const {
  if (auto own = Owner().GetComponent<ViewCamera>()) return own.Get();
  return ViewCamera::Main();
}

PointerInput* PointerInput::Find() {
  Runtime* runtime = Runtime::Current();
  return runtime == nullptr ? nullptr : runtime->FindComponent<PointerInput>().Get();
}

ObjectRef PointerInput::HitTest(Vector2 frame) const {
  const ViewCamera* camera = Camera();
  if (camera == nullptr) return {};
  const Vector3 world = camera->FrameToWorld(frame);
  const auto drawn = WidgetsInDrawOrder(OwnerRuntime());
  for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
    Widget& widget = *it->widget;
    if (!widget.AcceptsPointer() || !Inside(widget.WorldCorners(), world)) continue;
    if (!it->panel->IsVisible(world)) continue;
    return widget.Owner().Ref();
  }
  return {};
}

ObjectRef PointerInput::TargetOf(const ObjectRef& hit) {
  for (SceneObject* object = hit.Get(); object != nullptr; object = object->Parent()) {
    if (object->GetComponent<PointerListener>()) return object->Ref();
  }
  return hit;
}

ComponentRef<ScrollArea> PointerInput::ScrollAreaAbove(const ObjectRef& hit) {
  for (SceneObject* object = hit.Get(); object != nullptr; object = object->Parent()) {
    if (auto scroll = object->GetComponent<ScrollArea>()) return scroll;
  }
  return {};
}

bool PointerInput::IsPressed(const SceneObject& object) const {
  for (const SceneObject* pressed = pressed_.Get(); pressed != nullptr; pressed = pressed->Parent()) {
    if (pressed == &object) return true;
  }
  return false;
}

void PointerInput::SendPress(bool pressed) {
  SceneObject* target = pressed_.Get();
  if (target == nullptr) return;
  if (auto listener = target->GetComponent<PointerListener>(); listener && listener->onPress) {
    auto call = listener->onPress;  // the callback may destroy the listener
    call(*target, pressed);
  }
}

void PointerInput::Press(Vector2 frame) {
  EndScriptedDrag();
  if (down_) Release(lastPoint_);
  PressOn(HitTest(frame), frame);
}

void PointerInput::PressOn(const ObjectRef& hit, Vector2 frame) {
  pressed_ = TargetOf(hit);
  scroll_ = ScrollAreaAbove(hit);
  down_ = true;
  dragging_ = false;
  longPressSent_ = false;
  pressPoint_ = lastPoint_ = frame;
  pressTime_ = OwnerRuntime().Clock().UnscaledTime();
  if (scroll_) scroll_->Press(true);
  SendPress(true);
}

void PointerInput::Move(Vector2 frame) {
  const Vector2 delta = frame - lastPoint_;
  lastPoint_ = frame;
  if (!down_) return;
  if (!dragging_ && (frame - pressPoint_).Length() < dragThreshold_) return;
  if (dragging_ && delta == Vector2{}) return;
  // Screen pixels grow upwards, frame pixels downwards.
  const Vector2 screenDelta{delta.x, -delta.y};
  dragging_ = true;
  if (SceneObject* target = pressed_.Get()) {
    if (auto listener = target->GetComponent<PointerListener>(); listener && listener->onDrag) {
      auto call = listener->onDrag;
      call(*target, screenDelta);
    }
  }
  if (scroll_) scroll_->Drag(screenDelta);
}

void PointerInput::Release(Vector2 frame) {
  EndScriptedDrag();
  ReleaseOn(HitTest(frame), frame);
}

void PointerInput::ReleaseOn(const ObjectRef& hit, Vector2 frame) {
  if (!down_) return;
  Move(frame);
  down_ = false;
  if (scroll_) scroll_->Press(false);
  scroll_ = {};
  SendPress(false);
  SceneObject* target = pressed_.Get();
  const bool click = target != nullptr && !dragging_ && !longPressSent_ && TargetOf(hit) == pressed_;
  if (click) SendClick(*target);
  pressed_ = {};
  dragging_ = false;
}

bool PointerInput::Drag(std::string_view path, Vector2 delta, int frames) {
  const ObjectRef object = OwnerRuntime().Find(path);
  if (!object) return false;
  EndScriptedDrag();
  if (down_) Release(lastPoint_);
  Vector3 centre = object->WorldPosition();
  if (auto widget = object->GetComponent<Widget>()) {
    const auto corners = widget->WorldCorners();
    centre = (corners[0] + corners[2]) * 0.5f;
  }
  const ViewCamera* camera = Camera();
  const Vector2 start = camera != nullptr ? camera->WorldToFrame(centre) : Vector2{};
  // Screen pixels grow upwards, frame pixels downwards.
  scripted_ =
      ScriptedDrag{start, {delta.x, -delta.y}, std::max(frames, 0), 0, object, OwnerRuntime().Clock().FrameCount()};
  PressOn(object, start);
  if (frames <= 0) StepScriptedDrag();
  return true;
}

void PointerInput::StepScriptedDrag() {
  ScriptedDrag& drag = *scripted_;
  drag.taken = std::min(drag.taken + 1, std::max(drag.steps, 1));
  const float share = drag.steps == 0 ? 1.0f : static_cast<float>(drag.taken) / static_cast<float>(drag.steps);
  const Vector2 point = drag.start + drag.move * share;
  if (drag.taken < std::max(drag.steps, 1)) {
    Move(point);
    return;
  }
  const ObjectRef releasedOn = drag.object;
  scripted_.reset();
  ReleaseOn(releasedOn, point);
}

void PointerInput::EndScriptedDrag() {
  if (!scripted_) return;
  scripted_.reset();
  if (down_) ReleaseOn(HitTest(lastPoint_), lastPoint_);
}

void PointerInput::SendClick(SceneObject& target) {
  const ObjectRef clicked = target.Ref();
  if (auto listener = target.GetComponent<PointerListener>(); listener && listener->onClick) {
    auto call = listener->onClick;
    call(target);
  }
  if (SceneObject* still = clicked.Get()) OwnerRuntime().SendMessage(*still, kClickMessage, clicked);
}

bool PointerInput::Click(std::string_view path) {
  const ObjectRef object = OwnerRuntime().Find(path);
  if (!object) return false;
  EndScriptedDrag();
  if (down_) Release(lastPoint_);
  pressed_ = TargetOf(object);
  SendPress(true);
  SendPress(false);
  if (SceneObject* target = pressed_.Get()) SendClick(*target);
  pressed_ = {};
  return true;
}

void PointerInput::OnUpdate() {
  if (scripted_) {
    if (scripted_->startFrame != OwnerRuntime().Clock().FrameCount()) StepScriptedDrag();
    return;
  }
  if (!down_ || dragging_ || longPressSent_) return;
  SceneObject* target = pressed_.Get();
  if (target == nullptr) return;
  if (OwnerRuntime().Clock().UnscaledTime() - pressTime_ + 1e-9 < longPressSeconds_) return;
  longPressSent_ = true;
  if (auto listener = target->GetComponent<PointerListener>(); listener && listener->onLongPress) {
    auto call = listener->onLongPress;
    call(*target);
  }
}

}  // namespace engine
