#include "shell/ui/position_adapter.h"

#include "engine/runtime/scene_object.h"
#include "engine/ui/view_camera.h"

using engine::Vector3;
using engine::ViewCamera;

void PositionAdapter::SetHorizontalConstraint(HorizontalSide side, int distance) {
  HorizontalConstraint = side;
  HorizontalDistance = distance;
  RefreshPosition();
}

void PositionAdapter::SetVerticalConstraint(VerticalSide side, int distance) {
  VerticalConstraint = side;
  VerticalDistance = distance;
  RefreshPosition();
}

void PositionAdapter::RefreshPosition() {
  const ViewCamera* camera = RootCamera.Get();
  if (camera == nullptr) return;
  engine::SceneObject& object = Owner();
  const Vector3 world = object.WorldPosition();
  const Vector3 screen = camera->WorldToScreen(world);
  const bool horizontal = HorizontalConstraint != HorizontalSide::None;
  const bool vertical = VerticalConstraint != VerticalSide::None;
  if (horizontal || vertical) {
    // The distance in pixels: the local offset seen through the camera.
    const Vector3 offset{horizontal ? static_cast<float>(HorizontalDistance) : 0,
                         vertical ? static_cast<float>(VerticalDistance) : 0, 0};
    const Vector3 reached = camera->WorldToScreen(world + offset.Scaled(object.WorldScale()));
    const float dx = reached.x - screen.x;
    const float dy = reached.y - screen.y;
    float x = screen.x;
    if (HorizontalConstraint == HorizontalSide::Right) x = right - dx;
    if (HorizontalConstraint == HorizontalSide::Left) x = dx + left;
    float y = screen.y;
    if (VerticalConstraint == VerticalSide::Top) y = top - dy;
    if (VerticalConstraint == VerticalSide::Bottom) y = dy + bottom;
    const Vector3 placed = camera->ScreenToWorld({x, y, screen.z});
    object.SetWorldPosition({placed.x, placed.y, world.z});
  }
  // The record is a distance from the constrained edges, so one taken
  // against other edges (a script setting the horizontal and then the
  // vertical constraint) would put the object back in the wrong place.
  if (!_initialized || HorizontalConstraint != _recordedHorizontal || VerticalConstraint != _recordedVertical) {
    RecordScreenPosition(*camera);
    _recordPixelRect = camera->PixelRect();
    _initialized = true;
  }
}

void PositionAdapter::RecordScreenPosition(const ViewCamera& camera) {
  const Vector3 screen = camera.WorldToScreen(Owner().WorldPosition());
  _recordedHorizontal = HorizontalConstraint;
  _recordedVertical = VerticalConstraint;
  _screenPosX =
      HorizontalConstraint == HorizontalSide::Right ? static_cast<float>(camera.ScreenWidth()) - screen.x : screen.x;
  _screenPosY =
      VerticalConstraint == VerticalSide::Top ? static_cast<float>(camera.ScreenHeight()) - screen.y : screen.y;
}

void PositionAdapter::RestoreScreenPosition(const ViewCamera& camera) {
  if (HorizontalConstraint == HorizontalSide::None && VerticalConstraint == VerticalSide::None) return;
  engine::SceneObject& object = Owner();
  const Vector3 world = object.WorldPosition();
  const Vector3 screen = camera.WorldToScreen(world);
  float x = screen.x;
  if (HorizontalConstraint == HorizontalSide::Right) x = static_cast<float>(camera.ScreenWidth()) - _screenPosX;
  if (HorizontalConstraint == HorizontalSide::Left) x = _screenPosX;
  float y = screen.y;
  if (VerticalConstraint == VerticalSide::Top) y = static_cast<float>(camera.ScreenHeight()) - _screenPosY;
  if (VerticalConstraint == VerticalSide::Bottom) y = _screenPosY;
  const Vector3 placed = camera.ScreenToWorld({x, y, 0});
  object.SetWorldPosition({HorizontalConstraint != HorizontalSide::None ? placed.x : world.x,
                           VerticalConstraint != VerticalSide::None ? placed.y : world.y, world.z});
}

void PositionAdapter::OnUpdate() {
  const ViewCamera* camera = RootCamera.Get();
  if (camera == nullptr || !_initialized) return;
  const engine::Rect pixels = camera->PixelRect();
  if (pixels == _recordPixelRect) return;
  RestoreScreenPosition(*camera);
  _recordPixelRect = pixels;
}

namespace {

void RefreshBelow(engine::SceneObject& object, bool includeInactive) {
  if (!includeInactive && !object.IsActiveInHierarchy()) return;
  for (const auto& adapter : object.GetComponents<PositionAdapter>()) adapter->RefreshPosition();
  for (std::size_t i = 0; i < object.ChildCount(); ++i) RefreshBelow(*object.Child(i), includeInactive);
}

}  // namespace

void PositionAdapter::RefreshAllPositions(engine::SceneObject& root, bool includeInactive) {
  RefreshBelow(root, includeInactive);
}

engine::Rect ScreenAdapter::GetSafeArea() {
  const ViewCamera* camera = ViewCamera::Main();
  if (camera == nullptr) return {};
  return {0, 0, static_cast<float>(camera->ScreenWidth()), static_cast<float>(camera->ScreenHeight())};
}

SafeEdgesScope::SafeEdgesScope()
    : left_(PositionAdapter::left),
      right_(PositionAdapter::right),
      bottom_(PositionAdapter::bottom),
      top_(PositionAdapter::top) {}

SafeEdgesScope::~SafeEdgesScope() {
  PositionAdapter::left = left_;
  PositionAdapter::right = right_;
  PositionAdapter::bottom = bottom_;
  PositionAdapter::top = top_;
}
