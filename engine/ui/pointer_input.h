#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/runtime/component.h"
#include "engine/runtime/handle.h"
#include "engine/ui/scroll_area.h"
#include "engine/ui/ui_types.h"

namespace engine {

class SceneObject;
class ViewCamera;

// The toolkit's pointer: turns presses, moves and releases at frame pixel
// coordinates (origin top-left, y down; what the window reports) into
// listener events, drags of scroll views and the "pressed object".
//
// Hit-testing: among the widgets that accept the pointer, in draw order, the
// last (topmost) one whose rectangle holds the point and whose panels' clip
// rectangles hold it too. The event target is the nearest object from that
// widget's object upwards with a PointerListener (the widget's object when
// none has one); a drag also moves the nearest scroll view above the widget.
//
// A click is told to the target's listener (`onClick`) and then, by name,
// to every component of the target that takes the message "OnClick" with a
// scene object (`Component::RegisterMessageHandler`), the clicked object
// itself: a component learns of clicks on its own object without a
// listener of its own.
//
// The pressed object is held weakly: if it is destroyed while pressed, no
// event reaches it afterwards, not even the release.
//
// Long presses are timed in real time (the frame clock's unscaled time), in
// this component's frame update. Put one on the camera's object (or any
// object); tests and hosts call the injection methods on it.
//
// Threads: main thread only. Listener callbacks run inside these calls.
class PointerInput : public Component {
 public:
  // The message a click sends to the components of the clicked object.
  static constexpr std::string_view kClickMessage = "OnClick";

  float LongPressSeconds() const { return longPressSeconds_; }
  void SetLongPressSeconds(float seconds) { longPressSeconds_ = seconds; }
  // How far, in frame pixels, a press must move before it becomes a drag.
  float DragThreshold() const { return dragThreshold_; }
  void SetDragThreshold(float pixels) { dragThreshold_ = pixels; }

  // Injection at frame pixel coordinates.
  void Press(Vector2 frame);
  void Move(Vector2 frame);
  void Release(Vector2 frame);
  // A press and release on the object at `path` (as Runtime::Find takes it),
  // without hit-testing; false when there is no such active object.
  bool Click(std::string_view path);
  // A drag of the object at `path`, without hit-testing, as a finger makes
  // it: a press at once at the centre of the object's widget (its position
  // when it has none), then moves by `delta` screen pixels (y up) spread
  // evenly over the next `frames` frames, one step in each frame's update of
  // this component, and the release with the last step. With `frames` 0 the
  // whole move and the release happen at once. A press, click or drag
  // injected before it ends releases it where it is. False when there is no
  // such active object.
  bool Drag(std::string_view path, Vector2 delta, int frames);
  // Whether a drag started by `Drag` has steps left.
  bool IsDragScripted() const { return scripted_.has_value(); }

  // The event target being pressed right now, or an empty handle.
  ObjectRef PressedObject() const { return pressed_; }
  // Whether `object` is the pressed object or one of its ancestors.
  bool IsPressed(const SceneObject& object) const;
  bool IsDragging() const { return dragging_; }

  // The topmost widget object under a frame point, or an empty handle.
  ObjectRef HitTest(Vector2 frame) const;

  // The input of the current runtime (the first on an active object), or null.
  static PointerInput* Find();

  void OnUpdate() override;

 private:
  const ViewCamera* Camera() const;
  static ObjectRef TargetOf(const ObjectRef& hit);
  static ComponentRef<ScrollArea> ScrollAreaAbove(const ObjectRef& hit);
  void SendPress(bool pressed);
  void SendClick(SceneObject& target);
  // The press of Press and Drag: `target` is the object hit.
  void PressOn(const ObjectRef& hit, Vector2 frame);
  // The release of Release: a click when it ends on `hit`'s event target.
  void ReleaseOn(const ObjectRef& hit, Vector2 frame);
  void EndScriptedDrag();
  void StepScriptedDrag();

  // A drag made by `Drag`: the press point, the whole move in frame pixels,
  // the steps taken of how many, and the object it was started on.
  struct ScriptedDrag {
    Vector2 start;
    Vector2 move;
    int steps = 0;
    int taken = 0;
    ObjectRef object;
    std::int64_t startFrame = 0;  // no step in the frame it started
  };
  std::optional<ScriptedDrag> scripted_;

  float longPressSeconds_ = 0.5f;
  float dragThreshold_ = 8;
  ObjectRef pressed_;
  ComponentRef<ScrollArea> scroll_;
  Vector2 pressPoint_;
  Vector2 lastPoint_;
  double pressTime_ = 0;
  bool down_ = false;
  bool dragging_ = false;
  bool longPressSent_ = false;
};

}  // namespace engine
