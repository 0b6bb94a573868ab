#include "engine/ui/screen_capture.h"

#include "engine/raster/image.h"
#include "engine/runtime/runtime.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/view_camera.h"

namespace engine {

Outcome<void> CaptureScreenshot(const std::filesystem::path& file) {
  const Runtime* runtime = Runtime::Current();
  const ViewCamera* camera = ViewCamera::Main();
  if (runtime == nullptr || camera == nullptr) {
    return Outcome<void>::Failure("cannot capture the screen into " + file.string() + ": no camera shows the UI");
  }
  Image frame(camera->ScreenWidth(), camera->ScreenHeight());
  RenderFrame(*runtime, *camera, frame, Rgba8{0, 0, 0, 255});
  return frame.SavePng(file);
}

}  // namespace engine
