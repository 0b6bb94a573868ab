#include "engine/ui/design_root.h"

#include <algorithm>

#include "engine/runtime/log.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/view_camera.h"

namespace engine {

Font* TextResources::FontAt(const std::string& path) {
  auto found = fonts_.find(path);
  if (found == fonts_.end()) {
    auto opened = Font::Open(path);
    std::unique_ptr<Font> font;
    if (opened) {
      font = std::make_unique<Font>(std::move(opened).value());
    } else {
      Log::Error("labels cannot draw with font " + path + ": " + opened.error());
    }
    found = fonts_.emplace(path, std::move(font)).first;
  }
  return found->second.get();
}

void DesignRoot::SetDesignSize(int width, int height) {
  designWidth_ = std::max(width, 1);
  designHeight_ = std::max(height, 1);
}

ViewCamera* DesignRoot::CameraInUse() const {
  return camera_ != nullptr ? camera_ : ViewCamera::Main();
}

void DesignRoot::UpdateScale() {
  const ViewCamera* camera = CameraInUse();
  const int width = camera != nullptr ? camera->ScreenWidth() : designWidth_;
  const int height = camera != nullptr ? camera->ScreenHeight() : designHeight_;
  seenWidth_ = width;
  seenHeight_ = height;
  const float byWidth = static_cast<float>(width) / static_cast<float>(designWidth_);
  const float byHeight = static_cast<float>(height) / static_cast<float>(designHeight_);
  if (fitWidth_ && fitHeight_) {
    scale_ = std::min(byWidth, byHeight);
  } else if (fitWidth_) {
    scale_ = byWidth;
  } else if (fitHeight_) {
    scale_ = byHeight;
  } else {
    scale_ = 1;
  }
  Owner().SetLocalScale({scale_, scale_, scale_});
}

void DesignRoot::OnUpdate() {
  const ViewCamera* camera = CameraInUse();
  if (camera != nullptr && (camera->ScreenWidth() != seenWidth_ || camera->ScreenHeight() != seenHeight_)) {
    UpdateScale();
  }
}

}  // namespace engine
