#pragma once

// Helpers shared by the toolkit's tests: a runtime with a UI camera and a
// design root, the test atlas, and quads read back from widget geometry.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/atlas_sprite.h"
#include "engine/ui/design_root.h"
#include "engine/ui/scroll_area.h"
#include "engine/ui/texture_atlas.h"
#include "engine/ui/view_camera.h"
#include "engine/ui/widget.h"
#include "engine/ui/widget_panel.h"

namespace engine::testing {

inline std::string UiTestData(const std::string& name) {
  return std::string(KESTREL_SOURCE_DIR) + "/engine/ui/testdata/" + name;
}

// The atlas of engine/ui/testdata (see make_widgets_atlas.py for its colours).
inline std::shared_ptr<const TextureAtlas> WidgetsAtlas() {
  auto atlas = TextureAtlas::Load(UiTestData("widgets.png"), UiTestData("widgets.json"));
  EXPECT_TRUE(atlas) << (atlas ? "" : atlas.error());
  return atlas ? *atlas : nullptr;
}

// A screen of `width` x `height` pixels: a camera at the world origin and a
// root "UI" that does not scale (one unit is one pixel) carrying a panel, so
// a widget at local (x, y) under it sits at frame pixel
// (width / 2 + x, height / 2 - y).
class UiScene {
 public:
  explicit UiScene(int width = 320, int height = 240) : driver(runtime) {
    auto cameraObject = runtime.CreateObject("Camera");
    camera = cameraObject->AddComponent<ViewCamera>().Get();
    camera->SetScreenSize(width, height);
    root = runtime.CreateObject("UI");
    auto design = root->AddComponent<DesignRoot>();
    design->SetFitHeight(false);
    design->UpdateScale();
    panel = root->AddComponent<WidgetPanel>().Get();
  }

  // A new object under `parent` (the root when null) at local (x, y).
  ObjectRef Object(const std::string& name, float x = 0, float y = 0, SceneObject* parent = nullptr) {
    auto object = runtime.CreateObject(name, parent != nullptr ? parent : root.Get());
    object->SetLocalPosition({x, y, 0});
    return object;
  }

  Runtime runtime;
  ManualDriver driver;
  ViewCamera* camera = nullptr;
  ObjectRef root;
  WidgetPanel* panel = nullptr;
};

// A vertical list under a UiScene's root: the panel "List" at local (0, 0)
// clips to 100x100 around its centre, and five sliced "frame" items of
// 100x40 sit at local y 30, -10, -50, -90 and -130 (content from y -150 to
// 50, its top on the view's top).
struct ScrollList {
  explicit ScrollList(UiScene& scene) {
    object = scene.Object("List");
    panel = object->AddComponent<WidgetPanel>().Get();
    panel->SetDepth(1);
    panel->SetClipping(PanelClipping::Rectangle);
    panel->SetClipRegion({0, 0}, {100, 100});
    scroll = object->AddComponent<ScrollArea>().Get();
    const auto atlas = WidgetsAtlas();
    for (int i = 0; i < 5; ++i) {
      auto item = scene.Object("Item" + std::to_string(i), 0, 30.0f - 40.0f * static_cast<float>(i), object.Get());
      auto sprite = item->AddComponent<AtlasSprite>();
      sprite->SetAtlas(atlas);
      sprite->SetSpriteName("frame");
      sprite->SetDrawType(SpriteDrawType::Sliced);
      sprite->SetSize(100, 40);
      items.push_back(item);
    }
  }
  float Position() const { return object->LocalPosition().y; }

  ObjectRef object;
  WidgetPanel* panel = nullptr;
  ScrollArea* scroll = nullptr;
  std::vector<ObjectRef> items;
};

// Quad `index` of a geometry as (left, bottom, right, top), after checking
// its corners come in the order bottom-left, top-left, top-right, bottom-right.
inline Rect QuadPositions(const WidgetGeometry& geometry, std::size_t index) {
  const auto* v = &geometry.verts[index * 4];
  EXPECT_EQ(v[0].x, v[1].x);
  EXPECT_EQ(v[2].x, v[3].x);
  EXPECT_EQ(v[0].y, v[3].y);
  EXPECT_EQ(v[1].y, v[2].y);
  return {v[0].x, v[0].y, v[2].x, v[2].y};
}

// The UVs of quad `index` as (u, v) at its bottom-left and top-right corners.
inline Rect QuadUvs(const WidgetGeometry& geometry, std::size_t index) {
  const auto* uv = &geometry.uvs[index * 4];
  EXPECT_EQ(uv[0].x, uv[1].x);
  EXPECT_EQ(uv[0].y, uv[3].y);
  return {uv[0].x, uv[0].y, uv[2].x, uv[2].y};
}

}  // namespace engine::testing
