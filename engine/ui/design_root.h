#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/runtime/component.h"
#include "engine/text/font.h"
#include "engine/text/glyph_atlas.h"

namespace engine {

class ViewCamera;

// The fonts and the one glyph atlas that the labels under a root share.
// Fonts open on first use; a font that cannot be opened is logged once and
// its labels draw nothing. Main thread only.
class TextResources {
 public:
  // The font at `path`, or null when it cannot be opened.
  Font* FontAt(const std::string& path);
  GlyphAtlas& Atlas() { return atlas_; }

 private:
  std::map<std::string, std::unique_ptr<Font>> fonts_;  // null: failed to open
  GlyphAtlas atlas_;
};

// The top of a screen: screens are authored at a design resolution and the
// root scales them to the real screen of the UI camera.
//
//   fit width only:   the design width fills the screen width
//   fit height only:  the design height fills the screen height
//   both:             the whole design fits (the smaller of the two scales)
//   neither:          no scaling; one design unit is one screen pixel
//
// The scale is applied as the root object's local scale, at creation, when
// the camera's screen size changes (checked every frame) and at once on
// `UpdateScale()`.
//
// Threads: main thread only.
class DesignRoot : public Component {
 public:
  int DesignWidth() const { return designWidth_; }
  int DesignHeight() const { return designHeight_; }
  void SetDesignSize(int width, int height);

  bool FitWidth() const { return fitWidth_; }
  bool FitHeight() const { return fitHeight_; }
  void SetFitWidth(bool fit) { fitWidth_ = fit; }
  void SetFitHeight(bool fit) { fitHeight_ = fit; }

  // The camera whose screen the root fits; the main camera when none is set.
  void SetCamera(ViewCamera* camera) { camera_ = camera; }

  // Recomputes the scale now and applies it.
  void UpdateScale();
  float Scale() const { return scale_; }

  // Shared by the labels under this root.
  const std::shared_ptr<TextResources>& Text() { return text_; }

  void OnCreate() override { UpdateScale(); }
  void OnUpdate() override;

 private:
  ViewCamera* CameraInUse() const;

  int designWidth_ = 1280;
  int designHeight_ = 720;
  bool fitWidth_ = false;
  bool fitHeight_ = true;
  float scale_ = 1;
  int seenWidth_ = 0;
  int seenHeight_ = 0;
  ViewCamera* camera_ = nullptr;
  std::shared_ptr<TextResources> text_ = std::make_shared<TextResources>();
};

}  // namespace engine
