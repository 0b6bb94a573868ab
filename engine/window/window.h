#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/raster/image.h"
#include "engine/raster/outcome.h"

namespace engine {

// What the window reports. Pointer positions are frame pixels (origin at the
// frame's top-left, y down): when the window has been resized away from the
// size of the last presented frame, positions are scaled to that frame.
struct WindowEvent {
  enum class Kind { PointerPress, PointerMove, PointerRelease, KeyDown, Resize, Close };
  Kind kind = Kind::PointerMove;
  float x = 0, y = 0;
  // 1 left, 2 middle, 3 right (press and release).
  int button = 0;
  // The key's name, e.g. "Escape", "A", "Return" (key down).
  std::string key;
  // The window's new size in window pixels (resize).
  int width = 0, height = 0;
};

// A desktop window that shows frames drawn by the rasterizer, stretched to the
// window's size.
//
// Threads: open, use and destroy a window on the main thread (the thread that
// runs the frame loop). Windows may be opened one after another; the video
// system stays up while any is open. Input goes to one window at a time: with
// two open, each one's `PollEvents` drains the shared queue and drops events
// meant for the other.
class Window {
 public:
  // A failure (no display, no video driver) says why.
  static Outcome<Window> Open(const std::string& title, int width, int height);

  Window(Window&&) noexcept;
  Window& operator=(Window&&) noexcept;
  ~Window();

  // Shows the frame at once. The frame is copied; a frame of another size than
  // the last one is fine.
  Outcome<void> Present(const Image& frame);

  // What the window shows now: the last presented frame stretched to the
  // window's size, read back from the renderer (for screenshots and tests).
  // Before any frame it fails.
  Outcome<Image> Capture();

  // The events that arrived for this window since the last call, oldest first.
  std::vector<WindowEvent> PollEvents();

  // The video system's number for this window: the window id that events
  // for it carry.
  std::uint32_t Id() const;

  int Width() const;
  int Height() const;

 private:
  struct Native;
  explicit Window(std::unique_ptr<Native> native);

  std::unique_ptr<Native> native_;
};

}  // namespace engine
