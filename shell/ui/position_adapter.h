#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/handle.h"
#include "engine/ui/ui_types.h"

namespace engine {
class SceneObject;
class ViewCamera;
}  // namespace engine

enum class HorizontalSide { None = 0, Left = 1, Right = 2 };
enum class VerticalSide { None = 0, Top = 1, Bottom = 2 };

// Keeps a UI object at a fixed distance from a chosen screen edge, measured
// from the safe edges that scripts publish in the shared `left`, `right`,
// `bottom` and `top` (screen pixels, y up), and puts it back at the same
// distance from that edge whenever the camera's pixel rectangle changes (a
// rotation or a new resolution).
//
// The distance is given in the object's local units and turned into pixels
// through the camera. The first `RefreshPosition` records the object's
// distance from its constrained screen edges, and so does a later one after
// the constrained sides changed; from then on, each frame compares the
// camera's pixel rectangle with the one last seen.
//
// Threads: main thread only, like the shared edges.
class PositionAdapter : public engine::Component {
 public:
  // Screen-pixel coordinates of the safe edges, shared by every adapter.
  static inline float left = 0;
  static inline float right = 0;
  static inline float bottom = 0;
  static inline float top = 0;

  HorizontalSide HorizontalConstraint = HorizontalSide::None;
  int HorizontalDistance = 0;
  VerticalSide VerticalConstraint = VerticalSide::None;
  int VerticalDistance = 0;
  engine::ComponentRef<engine::ViewCamera> RootCamera;

  void SetHorizontalConstraint(HorizontalSide side, int distance);
  void SetVerticalConstraint(VerticalSide side, int distance);
  // Places the object from its constraints; does nothing without a camera.
  void RefreshPosition();
  // RefreshPosition on every adapter on `root` and below it; adapters on
  // inactive objects too when `includeInactive`.
  static void RefreshAllPositions(engine::SceneObject& root, bool includeInactive);

  bool IsInitialized() const { return _initialized; }

  void OnUpdate() override;

 private:
  void RecordScreenPosition(const engine::ViewCamera& camera);
  void RestoreScreenPosition(const engine::ViewCamera& camera);

  bool _initialized = false;
  engine::Rect _recordPixelRect;
  float _screenPosX = 0;
  float _screenPosY = 0;
  // The constraints the record was taken against.
  HorizontalSide _recordedHorizontal = HorizontalSide::None;
  VerticalSide _recordedVertical = VerticalSide::None;
};

// The screen rectangle scripts use as the safe area.
class ScreenAdapter {
 public:
  // (0, 0) to the main camera's screen width and height, in pixels; empty
  // without a camera.
  static engine::Rect GetSafeArea();
};

// Restores the shared safe edges when it ends, for tests that change them.
class SafeEdgesScope {
 public:
  SafeEdgesScope();
  ~SafeEdgesScope();
  SafeEdgesScope(const SafeEdgesScope&) = delete;
  SafeEdgesScope& operator=(const SafeEdgesScope&) = delete;

 private:
  float left_, right_, bottom_, top_;
};
