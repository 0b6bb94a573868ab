#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/ui/ui_types.h"

namespace engine {

// The camera that shows the UI: an orthographic view in which one world unit
// is one screen pixel, centred on the camera's object. It also stands for the
// device screen, whose size a host or a test sets (a rotation swaps width and
// height), and its pixel rectangle follows that size.
//
// Coordinates: screen pixels have their origin at the screen's bottom-left
// and y growing up; frame pixels (what the rasterizer, the window and input
// injection use) have their origin at the top-left and y growing down.
//
// Threads: main thread only.
class ViewCamera : public Component {
 public:
  int ScreenWidth() const { return screenWidth_; }
  int ScreenHeight() const { return screenHeight_; }
  // Emulates a resized or rotated screen; sizes below 1 are taken as 1.
  void SetScreenSize(int width, int height);

  // The part of the screen the camera draws into, in screen pixels.
  Rect PixelRect() const { return {0, 0, static_cast<float>(screenWidth_), static_cast<float>(screenHeight_)}; }

  // World to screen pixels; z is the depth in front of the camera.
  Vector3 WorldToScreen(Vector3 world) const;
  Vector3 ScreenToWorld(Vector3 screen) const;

  Vector2 ScreenToFrame(Vector2 screen) const { return {screen.x, static_cast<float>(screenHeight_) - screen.y}; }
  Vector2 FrameToScreen(Vector2 frame) const { return {frame.x, static_cast<float>(screenHeight_) - frame.y}; }
  Vector2 WorldToFrame(Vector3 world) const {
    const Vector3 screen = WorldToScreen(world);
    return ScreenToFrame({screen.x, screen.y});
  }
  Vector3 FrameToWorld(Vector2 frame) const {
    const Vector2 screen = FrameToScreen(frame);
    return ScreenToWorld({screen.x, screen.y, 0});
  }

  // The first camera on an active object of the current runtime; null when
  // there is none.
  static ViewCamera* Main();

 private:
  int screenWidth_ = 1280;
  int screenHeight_ = 720;
};

}  // namespace engine
