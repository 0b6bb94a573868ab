#include "engine/ui/view_camera.h"

#include <algorithm>

#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"

namespace engine {

void ViewCamera::SetScreenSize(int width, int height) {
  screenWidth_ = std::max(width, 1);
  screenHeight_ = std::max(height, 1);
}

Vector3 ViewCamera::WorldToScreen(Vector3 world) const {
  const Vector3 centre = Owner().WorldPosition();
  return {world.x - centre.x + static_cast<float>(screenWidth_) * 0.5f,
          world.y - centre.y + static_cast<float>(screenHeight_) * 0.5f, world.z - centre.z};
}

Vector3 ViewCamera::ScreenToWorld(Vector3 screen) const {
  const Vector3 centre = Owner().WorldPosition();
  return {screen.x - static_cast<float>(screenWidth_) * 0.5f + centre.x,
          screen.y - static_cast<float>(screenHeight_) * 0.5f + centre.y, screen.z + centre.z};
}

ViewCamera* ViewCamera::Main() {
  Runtime* runtime = Runtime::Current();
  return runtime == nullptr ? nullptr : runtime->FindComponent<ViewCamera>().Get();
}

}  // namespace engine
