#include "engine/ui/widget_panel.h"

#include <algorithm>

#include "engine/runtime/scene_object.h"
#include "engine/ui/view_camera.h"
#include "engine/ui/widget.h"

namespace engine {
namespace {

void CollectWidgets(const SceneObject& object, const SceneObject& panelObject, std::vector<Widget*>& out) {
  if (!object.IsActive()) return;
  if (&object != &panelObject && object.GetComponent<WidgetPanel>()) return;  // drawn by its own panel
  for (const auto& widget : object.GetComponents<Widget>()) {
    if (widget->IsEnabled()) out.push_back(widget.Get());
  }
  for (std::size_t i = 0; i < object.ChildCount(); ++i) CollectWidgets(*object.Child(i), panelObject, out);
}

void MarkWidgetsBelow(const SceneObject& object) {
  for (const auto& widget : object.GetComponents<Widget>()) widget->MarkAsChanged();
  for (std::size_t i = 0; i < object.ChildCount(); ++i) MarkWidgetsBelow(*object.Child(i));
}

}  // namespace

void WidgetPanel::SetAlpha(float alpha) {
  alpha = std::clamp(alpha, 0.0f, 1.0f);
  if (alpha == alpha_) return;
  alpha_ = alpha;
  MarkWidgetsBelow(Owner());
}

void WidgetPanel::SetClipping(PanelClipping clipping) {
  if (clipping == clipping_) return;
  clipping_ = clipping;
  NotifyClipMove();
}

void WidgetPanel::SetClipRegion(Vector2 centre, Vector2 size) {
  size = {std::max(size.x, 0.0f), std::max(size.y, 0.0f)};
  if (centre == clipCentre_ && size == clipSize_) return;
  clipCentre_ = centre;
  clipSize_ = size;
  NotifyClipMove();
}

void WidgetPanel::SetClipOffset(Vector2 offset) {
  if (offset == clipOffset_) return;
  clipOffset_ = offset;
  NotifyClipMove();
}

void WidgetPanel::NotifyClipMove() {
  if (onClipMove) onClipMove(*this);
}

Vector3 WidgetPanel::WorldToLocal(Vector3 world) const {
  const SceneObject& object = Owner();
  return (world - object.WorldPosition()).DividedBy(object.WorldScale());
}

Vector3 WidgetPanel::LocalToWorld(Vector3 local) const {
  const SceneObject& object = Owner();
  return object.WorldPosition() + local.Scaled(object.WorldScale());
}

Rect WidgetPanel::FinalClipRect() const {
  if (clipping_ == PanelClipping::Rectangle) {
    const Vector2 centre = clipCentre_ + clipOffset_;
    return {centre.x - clipSize_.x * 0.5f, centre.y - clipSize_.y * 0.5f, centre.x + clipSize_.x * 0.5f,
            centre.y + clipSize_.y * 0.5f};
  }
  const ViewCamera* camera = ViewCamera::Main();
  if (camera == nullptr) return {};
  const Rect pixels = camera->PixelRect();
  const Vector3 low = WorldToLocal(camera->ScreenToWorld({pixels.xMin, pixels.yMin, 0}));
  const Vector3 high = WorldToLocal(camera->ScreenToWorld({pixels.xMax, pixels.yMax, 0}));
  return {low.x, low.y, high.x, high.y};
}

std::array<Vector3, 4> WidgetPanel::WorldCorners() const {
  const Rect rect = FinalClipRect();
  return {LocalToWorld({rect.xMin, rect.yMin, 0}), LocalToWorld({rect.xMin, rect.yMax, 0}),
          LocalToWorld({rect.xMax, rect.yMax, 0}), LocalToWorld({rect.xMax, rect.yMin, 0})};
}

Vector2 WidgetPanel::ViewSize() const {
  const Rect rect = FinalClipRect();
  return {rect.Width(), rect.Height()};
}

bool WidgetPanel::IsVisible(Vector3 world) const {
  for (const WidgetPanel* panel = this; panel != nullptr; panel = panel->ParentPanel()) {
    if (panel->clipping_ != PanelClipping::Rectangle) continue;
    const Vector3 local = panel->WorldToLocal(world);
    if (!panel->FinalClipRect().Contains({local.x, local.y})) return false;
  }
  return true;
}

std::vector<Widget*> WidgetPanel::Widgets() const {
  std::vector<Widget*> widgets;
  if (!Owner().IsActiveInHierarchy()) return widgets;
  CollectWidgets(Owner(), Owner(), widgets);
  std::stable_sort(widgets.begin(), widgets.end(),
                   [](const Widget* a, const Widget* b) { return a->Depth() < b->Depth(); });
  return widgets;
}

WidgetPanel* WidgetPanel::ParentPanel() const {
  for (const SceneObject* object = Owner().Parent(); object != nullptr; object = object->Parent()) {
    if (auto panel = object->GetComponent<WidgetPanel>()) return panel.Get();
  }
  return nullptr;
}

std::optional<ClipRect> WidgetPanel::FrameClip(const ViewCamera& camera) const {
  std::optional<ClipRect> clip;
  for (const WidgetPanel* panel = this; panel != nullptr; panel = panel->ParentPanel()) {
    if (panel->clipping_ != PanelClipping::Rectangle) continue;
    const auto corners = panel->WorldCorners();
    const Vector2 a = camera.WorldToFrame(corners[1]);  // top-left
    const Vector2 b = camera.WorldToFrame(corners[3]);  // bottom-right
    ClipRect own{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    if (clip) {
      own = {std::max(own.left, clip->left), std::max(own.top, clip->top), std::min(own.right, clip->right),
             std::min(own.bottom, clip->bottom)};
    }
    clip = own;
  }
  return clip;
}

void WidgetPanel::BuildDrawCalls(const ViewCamera& camera, std::vector<DrawCall>& out) {
  const std::optional<ClipRect> clip = FrameClip(camera);
  if (clip && (clip->right <= clip->left || clip->bottom <= clip->top)) return;  // nothing visible
  std::size_t current = out.size();  // index of the call being filled; none yet
  for (Widget* widget : Widgets()) {
    const WidgetGeometry& geometry = widget->UpdatedGeometry();
    if (geometry.verts.size() < 4) continue;
    const auto texture = widget->MainTexture();
    const bool premultiplied = widget->PremultipliedAlpha();
    if (current == out.size() || out[current].texture != texture || out[current].premultipliedAlpha != premultiplied) {
      out.push_back(DrawCall{texture, premultiplied, {}, clip});
      current = out.size() - 1;
    }
    auto& vertices = out[current].vertices;
    const SceneObject& object = widget->Owner();
    const Vector3 origin = object.WorldPosition();
    const Vector3 scale = object.WorldScale();
    const std::size_t count = geometry.verts.size() / 4 * 4;
    // No exact reserve here: one per widget defeats the vector's geometric
    // growth and copies the whole call again for every widget added to it.
    for (std::size_t i = 0; i < count; ++i) {
      const Vector2 frame = camera.WorldToFrame(origin + geometry.verts[i].Scaled(scale));
      vertices.push_back(Vertex{frame.x, frame.y, geometry.uvs[i].x, geometry.uvs[i].y, geometry.cols[i]});
    }
  }
}

void WidgetPanel::SetActiveUnderPanel(SceneObject& object, bool active) {
  if (object.IsActive() == active) return;
  object.SetActive(active);
  if (active) MarkWidgetsBelow(object);
}

}  // namespace engine
