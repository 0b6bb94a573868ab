#include "engine/ui/widget.h"

#include <algorithm>

#include "engine/runtime/scene_object.h"
#include "engine/ui/widget_panel.h"

namespace engine {

void Widget::SetWidth(int width) {
  width = std::max(width, 0);
  Assign(width_, width);
}

void Widget::SetHeight(int height) {
  height = std::max(height, 0);
  Assign(height_, height);
}

void Widget::SetPivot(Pivot pivot) {
  Assign(pivot_, pivot);
}

Vector2 Widget::PivotOffset() const {
  switch (pivot_) {
    case Pivot::TopLeft:
      return {0, 1};
    case Pivot::Top:
      return {0.5f, 1};
    case Pivot::TopRight:
      return {1, 1};
    case Pivot::Left:
      return {0, 0.5f};
    case Pivot::Center:
      return {0.5f, 0.5f};
    case Pivot::Right:
      return {1, 0.5f};
    case Pivot::BottomLeft:
      return {0, 0};
    case Pivot::Bottom:
      return {0.5f, 0};
    case Pivot::BottomRight:
      return {1, 0};
  }
  return {0.5f, 0.5f};
}

void Widget::SetDepth(int depth) {
  depth_ = depth;
}

void Widget::SetColour(Colour colour) {
  Assign(colour_, colour);
}

void Widget::SetAlpha(float alpha) {
  Colour colour = colour_;
  colour.a = std::clamp(alpha, 0.0f, 1.0f);
  SetColour(colour);
}

float Widget::FinalAlpha() const {
  float alpha = colour_.a;
  for (const SceneObject* object = &Owner(); object != nullptr; object = object->Parent()) {
    if (auto panel = object->GetComponent<WidgetPanel>()) alpha *= panel->Alpha();
  }
  return alpha;
}

Rect Widget::LocalRect() const {
  const Vector2 pivot = PivotOffset();
  const float left = -pivot.x * static_cast<float>(width_);
  const float bottom = -pivot.y * static_cast<float>(height_);
  return {left, bottom, left + static_cast<float>(width_), bottom + static_cast<float>(height_)};
}

Vector3 Widget::LocalToWorld(Vector3 local) const {
  const SceneObject& object = Owner();
  return object.WorldPosition() + local.Scaled(object.WorldScale());
}

std::array<Vector3, 4> Widget::WorldCorners() const {
  const Rect rect = LocalRect();
  return {LocalToWorld({rect.xMin, rect.yMin, 0}), LocalToWorld({rect.xMin, rect.yMax, 0}),
          LocalToWorld({rect.xMax, rect.yMax, 0}), LocalToWorld({rect.xMax, rect.yMin, 0})};
}

void Widget::OnFill(std::vector<Vector3>& verts, std::vector<Vector2>& uvs, std::vector<Rgba8>& cols) {
  const int offset = static_cast<int>(verts.size());
  RunPostFill(offset, verts, uvs, cols);
}

const WidgetGeometry& Widget::UpdatedGeometry() {
  if (IsDirty()) {
    geometry_.Clear();
    dirty_ = false;
    OnFill(geometry_.verts, geometry_.uvs, geometry_.cols);
  }
  return geometry_;
}

WidgetPanel* Widget::OwnerPanel() const {
  for (const SceneObject* object = &Owner(); object != nullptr; object = object->Parent()) {
    if (auto panel = object->GetComponent<WidgetPanel>()) return panel.Get();
  }
  return nullptr;
}

void Widget::RunPostFill(int offset, std::vector<Vector3>& verts, std::vector<Vector2>& uvs, std::vector<Rgba8>& cols) {
  if (onPostFill) onPostFill(*this, offset, verts, uvs, cols);
}

void Widget::AppendQuad(const Rect& position, const Rect& uv, Rgba8 colour, std::vector<Vector3>& verts,
                        std::vector<Vector2>& uvs, std::vector<Rgba8>& cols) {
  verts.push_back({position.xMin, position.yMin, 0});
  verts.push_back({position.xMin, position.yMax, 0});
  verts.push_back({position.xMax, position.yMax, 0});
  verts.push_back({position.xMax, position.yMin, 0});
  uvs.push_back({uv.xMin, uv.yMin});
  uvs.push_back({uv.xMin, uv.yMax});
  uvs.push_back({uv.xMax, uv.yMax});
  uvs.push_back({uv.xMax, uv.yMin});
  cols.insert(cols.end(), 4, colour);
}

}  // namespace engine
