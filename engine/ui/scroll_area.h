#pragma once

#include "engine/runtime/component.h"
#include "engine/ui/ui_types.h"

namespace engine {

class WidgetPanel;

enum class ScrollMovement { Horizontal, Vertical, Unrestricted };
// What happens after the finger lets go: nothing, the content glides on
// with the drag's speed, or it glides and then springs back inside the view.
enum class DragEffect { None, Momentum, MomentumAndSpring };

// Scrolls the content of a clipping panel on the same object. Moving the
// content moves the panel's object and the clip offset the other way, so the
// visible window stays where it is on screen while the widgets slide under
// it; each move calls the panel's clip-move handler.
//
// With `restrictWithinPanel` the content is kept inside the view: a content
// block smaller than the view sits at its top (vertical) or left
// (horizontal) edge. With MomentumAndSpring a drag past the edge goes at half
// speed and the content springs back after release; with the other effects
// it simply stops at the edge.
//
// Momentum and the spring are stepped in the frame update with the frame's
// real seconds, so a test steps them frame by frame with the manual driver.
//
// Threads: main thread only.
class ScrollArea : public Component {
 public:
  ScrollMovement Movement() const { return movement_; }
  void SetMovement(ScrollMovement movement) { movement_ = movement; }
  DragEffect Effect() const { return effect_; }
  void SetEffect(DragEffect effect) { effect_ = effect; }
  bool restrictWithinPanel = true;
  // How fast momentum dies away and the spring pulls, per second.
  float dampening = 9;
  float springStrength = 13;

  // The panel on this object, or null.
  WidgetPanel* Panel() const;

  // From the pointer: pressing stops any glide; releasing starts one.
  void Press(bool pressed);
  // A drag by `screenDelta` pixels (y up).
  void Drag(Vector2 screenDelta);

  // Moves the content by `delta` in the panel's local units (only along the
  // axes the movement allows).
  void MoveRelative(Vector2 delta);
  // The move that would bring the content inside the view; zero when it is.
  Vector2 ConstraintOffset() const;
  // Brings the content inside the view, at once or by the spring; returns
  // whether it had to move.
  bool RestrictWithinBounds(bool instantly);

  // The rectangle around every widget the panel draws, in the panel's local units.
  Rect Bounds() const;
  Vector2 Velocity() const { return velocity_; }
  bool IsPressed() const { return pressed_; }
  bool IsSpringing() const { return springing_; }

  void OnUpdate() override;

 private:
  Vector2 AllowedAxes(Vector2 delta) const;
  void StartSpring(Vector2 offset);

  ScrollMovement movement_ = ScrollMovement::Vertical;
  DragEffect effect_ = DragEffect::MomentumAndSpring;
  bool pressed_ = false;
  Vector2 velocity_;
  Vector2 dragThisFrame_;
  bool springing_ = false;
  Vector2 springTarget_;
};

}  // namespace engine
