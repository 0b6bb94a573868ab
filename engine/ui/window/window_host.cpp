#include "engine/ui/window/window_host.h"

#include "engine/runtime/runtime.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/view_camera.h"

namespace engine {

void ForwardToPointer(const WindowEvent& event, PointerInput& input) {
  const Vector2 point{event.x, event.y};
  switch (event.kind) {
    case WindowEvent::Kind::PointerPress:
      if (event.button == 1) input.Press(point);
      break;
    case WindowEvent::Kind::PointerMove:
      input.Move(point);
      break;
    case WindowEvent::Kind::PointerRelease:
      if (event.button == 1) input.Release(point);
      break;
    case WindowEvent::Kind::KeyDown:
    case WindowEvent::Kind::Resize:
    case WindowEvent::Kind::Close:
      break;
  }
}

std::vector<WindowEvent> WindowHost::PumpEvents() {
  std::vector<WindowEvent> events = window_.PollEvents();
  for (const WindowEvent& event : events) {
    if (event.kind == WindowEvent::Kind::Close) runtime_.RequestQuit();
    // Looked up per event: a listener may have destroyed the input's object.
    if (PointerInput* input = runtime_.FindComponent<PointerInput>().Get()) ForwardToPointer(event, *input);
  }
  return events;
}

Outcome<void> WindowHost::PresentFrame(Rgba8 background) {
  const ViewCamera* camera = runtime_.FindComponent<ViewCamera>().Get();
  if (camera == nullptr) return Outcome<void>::Failure("no UI camera to render the window's frame with");
  if (frame_.Width() != camera->ScreenWidth() || frame_.Height() != camera->ScreenHeight()) {
    frame_ = Image(camera->ScreenWidth(), camera->ScreenHeight());
  }
  RenderFrame(runtime_, *camera, frame_, background);
  return window_.Present(frame_);
}

}  // namespace engine
