#pragma once

#include <vector>

#include "engine/raster/image.h"
#include "engine/raster/outcome.h"
#include "engine/window/window.h"

namespace engine {

class PointerInput;
class Runtime;

// Hands one window event to the pointer: left-button presses, moves and
// releases at frame pixels; other buttons and events are not pointer input.
void ForwardToPointer(const WindowEvent& event, PointerInput& input);

// Shows a runtime's UI in a desktop window and feeds the window's mouse into
// the toolkit's pointer input, once per frame of the host's loop:
//
//   host.PumpEvents();        // pointer events, close -> quit request
//   runtime.RunFrame(dt);
//   host.PresentFrame();      // render at the UI camera's screen size
//
// The frame is rendered at the camera's screen size; the window stretches it
// and maps the mouse back into frame pixels, so a resized window keeps
// working. The pointer input and the camera are looked up in the runtime on
// every call, so screens may come and go.
//
// Threads: main thread only (the window's thread). Listener callbacks run
// inside PumpEvents. Holds references: the window and the runtime must
// outlive the host.
class WindowHost {
 public:
  WindowHost(Window& window, Runtime& runtime) : window_(window), runtime_(runtime) {}

  // The window's events since the last call, after the pointer events went to
  // the input and a close became a quit request.
  std::vector<WindowEvent> PumpEvents();
  Outcome<void> PresentFrame(Rgba8 background = {0, 0, 0, 255});
  const Image& Frame() const { return frame_; }

 private:
  Window& window_;
  Runtime& runtime_;
  Image frame_;
};

}  // namespace engine
