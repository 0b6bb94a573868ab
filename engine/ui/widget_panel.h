#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "engine/raster/draw_call.h"
#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/ui/ui_types.h"

namespace engine {

class SceneObject;
class ViewCamera;
class Widget;

enum class PanelClipping { None, Rectangle };

// A panel draws the widgets on its object and below it (down to the next
// panel) as draw calls: widgets in depth order, neighbours that share a
// texture and blend rule in one call. Panels themselves are drawn in their
// own depth order.
//
// Clipping: with `PanelClipping::Rectangle` only the clip region (centre and
// size in the panel's local units) moved by the clip offset is drawn and can
// be pressed. A panel inside a clipping panel is also clipped by it. Moving
// the clipping (a new offset or region) calls the clip-move handler, which a
// scroll view's content uses to recycle or cull its items.
//
// Threads: main thread only. The clip-move handler runs inside the call that
// moved the clipping and may move it again (it is then called again).
class WidgetPanel : public Component {
 public:
  using ClipMoveHandler = std::function<void(WidgetPanel& panel)>;

  int Depth() const { return depth_; }
  void SetDepth(int depth) { depth_ = depth; }

  float Alpha() const { return alpha_; }
  // Marks the panel's widgets dirty, since their vertex colours carry it.
  void SetAlpha(float alpha);

  PanelClipping Clipping() const { return clipping_; }
  void SetClipping(PanelClipping clipping);
  // Centre and size of the clip region in the panel's local units.
  Vector2 ClipCentre() const { return clipCentre_; }
  Vector2 ClipSize() const { return clipSize_; }
  void SetClipRegion(Vector2 centre, Vector2 size);
  Vector2 ClipOffset() const { return clipOffset_; }
  void SetClipOffset(Vector2 offset);

  // Called whenever the clipping moves; replaces any handler set before.
  ClipMoveHandler onClipMove;

  // The clip region moved by the offset, in local units; without clipping
  // the area the camera sees, in local units.
  Rect FinalClipRect() const;
  // The corners of that area in world space: bottom-left, top-left,
  // top-right, bottom-right.
  std::array<Vector3, 4> WorldCorners() const;
  // The size of the visible area in local units.
  Vector2 ViewSize() const;

  // Whether a world point lies inside this panel's clipping and that of
  // every clipping panel above it (always, without clipping).
  bool IsVisible(Vector3 world) const;

  // The widgets this panel draws, enabled and on active objects, in draw
  // order (depth, then their order in the scene).
  std::vector<Widget*> Widgets() const;
  // The nearest panel above this panel's object, or null.
  WidgetPanel* ParentPanel() const;

  // Between world space and the panel's local units.
  Vector3 WorldToLocal(Vector3 world) const;
  Vector3 LocalToWorld(Vector3 local) const;

  // Appends this panel's draw calls, in frame pixels of `camera`.
  void BuildDrawCalls(const ViewCamera& camera, std::vector<DrawCall>& out);

  // Shows or hides `object` under a panel: sets its active flag and, when it
  // becomes visible, marks its widgets dirty so they draw with current state.
  static void SetActiveUnderPanel(SceneObject& object, bool active);

 private:
  std::optional<ClipRect> FrameClip(const ViewCamera& camera) const;
  void NotifyClipMove();

  int depth_ = 0;
  float alpha_ = 1;
  PanelClipping clipping_ = PanelClipping::None;
  Vector2 clipCentre_;
  Vector2 clipSize_{300, 200};
  Vector2 clipOffset_;
};

}  // namespace engine
