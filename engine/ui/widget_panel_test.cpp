#include "engine/ui/widget_panel.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/ui/atlas_sprite.h"
#include "engine/ui/texture_widget.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/ui_test_support.h"

namespace engine {
namespace {

// A 320x240 screen: local (x, y) under the root is frame pixel (160 + x, 120 - y).
class WidgetPanelTest : public ::testing::Test {
 protected:
  ComponentRef<AtlasSprite> Sprite(const std::string& name, int depth, SceneObject* parent = nullptr) {
    auto sprite = scene.Object(name, 0, 0, parent)->AddComponent<AtlasSprite>();
    sprite->SetAtlas(atlas);
    sprite->SetSpriteName("frame");
    sprite->SetSize(20, 10);
    sprite->SetDepth(depth);
    return sprite;
  }
  ComponentRef<TextureWidget> Plain(const std::string& name, int depth) {
    auto widget = scene.Object(name)->AddComponent<TextureWidget>();
    widget->SetTexture(white);
    widget->SetSize(20, 10);
    widget->SetDepth(depth);
    return widget;
  }

  testing::UiScene scene;
  std::shared_ptr<const TextureAtlas> atlas = testing::WidgetsAtlas();
  std::shared_ptr<const Image> white = std::make_shared<const Image>(2, 2, Rgba8{255, 255, 255, 255});
};

TEST_F(WidgetPanelTest, BatchesNeighboursInDepthOrderThatShareATexture) {
  Sprite("A", 0);
  auto plain = Plain("B", 1);
  Sprite("C", 2);
  auto calls = BuildFrameDrawCalls(scene.runtime, *scene.camera);
  ASSERT_EQ(calls.size(), 3u);  // A | B | C: the plain texture sits between the sprites
  EXPECT_EQ(calls[0].texture, atlas->Texture());
  EXPECT_EQ(calls[1].texture, white);

  plain->SetDepth(3);
  calls = BuildFrameDrawCalls(scene.runtime, *scene.camera);
  ASSERT_EQ(calls.size(), 2u);  // A and C together, then B on top
  EXPECT_EQ(calls[0].vertices.size(), 8u);
  EXPECT_EQ(calls[1].texture, white);
  EXPECT_FALSE(calls[0].clip.has_value());
  // Local (-10, -5) .. (10, 5) is frame x 150..170, y 115..125; corners go
  // bottom-left, top-left, top-right, bottom-right.
  const Vertex& first = calls[0].vertices[0];
  EXPECT_EQ(first.x, 150);
  EXPECT_EQ(first.y, 125);
  EXPECT_EQ(calls[0].vertices[2].x, 170);
  EXPECT_EQ(calls[0].vertices[2].y, 115);
}

TEST_F(WidgetPanelTest, PanelsDrawInDepthOrderAndClipInFramePixels) {
  auto upper = scene.Object("Upper", 40, 0);
  auto panel = upper->AddComponent<WidgetPanel>();
  panel->SetDepth(5);
  panel->SetClipping(PanelClipping::Rectangle);
  panel->SetClipRegion({0, 0}, {60, 40});
  Sprite("InUpper", 0, upper.Get());
  Sprite("InRoot", 9);
  scene.panel->SetDepth(1);
  const auto calls = BuildFrameDrawCalls(scene.runtime, *scene.camera);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].vertices[0].x, 150);  // the root's sprite first, whatever its widget depth
  ASSERT_TRUE(calls[1].clip.has_value());
  EXPECT_FLOAT_EQ(calls[1].clip->left, 170);
  EXPECT_FLOAT_EQ(calls[1].clip->right, 230);
  EXPECT_FLOAT_EQ(calls[1].clip->top, 100);
  EXPECT_FLOAT_EQ(calls[1].clip->bottom, 140);
  const auto drawn = WidgetsInDrawOrder(scene.runtime);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[1].panel, panel.Get());
}

TEST_F(WidgetPanelTest, PremultipliedSpritesGoInACallOfTheirOwn) {
  Sprite("A", 0);
  auto premultiplied = std::make_shared<const TextureAtlas>("pm", atlas->Texture(), atlas->Sprites(), true);
  auto other = Sprite("B", 1);
  other->SetAtlas(premultiplied);
  const auto calls = BuildFrameDrawCalls(scene.runtime, *scene.camera);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].premultipliedAlpha);
  EXPECT_TRUE(calls[1].premultipliedAlpha);
}

TEST_F(WidgetPanelTest, WorldCornersAndViewSizeFollowClipRegionOffsetAndTransform) {
  auto object = scene.Object("Clip", 5, 5);
  object->SetLocalScale({2, 2, 1});
  auto panel = object->AddComponent<WidgetPanel>();
  panel->SetClipping(PanelClipping::Rectangle);
  panel->SetClipRegion({10, 0}, {100, 50});
  panel->SetClipOffset({0, -20});
  const auto corners = panel->WorldCorners();
  // Local -40 .. 60 by -45 .. 5, doubled and moved by (5, 5).
  EXPECT_EQ(corners[0], (Vector3{-75, -85, 0}));
  EXPECT_EQ(corners[1], (Vector3{-75, 15, 0}));
  EXPECT_EQ(corners[2], (Vector3{125, 15, 0}));
  EXPECT_EQ(corners[3], (Vector3{125, -85, 0}));
  EXPECT_EQ(panel->ViewSize(), (Vector2{100, 50}));
  // Without clipping the view is the screen, in the panel's local units.
  EXPECT_EQ(scene.panel->ViewSize(), (Vector2{320, 240}));
  EXPECT_EQ(scene.panel->WorldCorners()[0], (Vector3{-160, -120, 0}));
}

TEST_F(WidgetPanelTest, TheClipMoveHandlerHearsEveryMoveOfTheClipping) {
  std::vector<Vector2> offsets;
  scene.panel->onClipMove = [&](WidgetPanel& panel) { offsets.push_back(panel.ClipOffset()); };
  scene.panel->SetClipping(PanelClipping::Rectangle);
  scene.panel->SetClipOffset({0, 10});
  scene.panel->SetClipOffset({0, 10});  // no move, no call
  scene.panel->SetClipRegion({1, 1}, {50, 50});
  EXPECT_EQ(offsets, (std::vector<Vector2>{{0, 0}, {0, 10}, {0, 10}}));
}

TEST_F(WidgetPanelTest, TheActivationHelperHidesAndShowsAnObjectWithFreshGeometry) {
  auto sprite = Sprite("A", 0);
  EXPECT_EQ(BuildFrameDrawCalls(scene.runtime, *scene.camera).size(), 1u);
  WidgetPanel::SetActiveUnderPanel(sprite->Owner(), false);
  EXPECT_TRUE(BuildFrameDrawCalls(scene.runtime, *scene.camera).empty());
  scene.panel->SetAlpha(0.5f);
  WidgetPanel::SetActiveUnderPanel(sprite->Owner(), true);
  EXPECT_TRUE(sprite->IsDirty());
  const auto calls = BuildFrameDrawCalls(scene.runtime, *scene.camera);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].vertices[0].colour.a, 128);
}

struct FitCase {
  std::string name;
  int screenWidth, screenHeight;
  bool fitWidth, fitHeight;
  float scale;
};
// Shown by name in the test list, not as bytes.
void PrintTo(const FitCase& c, std::ostream* out) {
  *out << c.name;
}

class DesignRootFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(DesignRootFit, ScalesTheDesignToTheScreen) {
  const FitCase& test = GetParam();
  Runtime runtime;
  auto camera = runtime.CreateObject("Camera")->AddComponent<ViewCamera>();
  camera->SetScreenSize(test.screenWidth, test.screenHeight);
  auto rootObject = runtime.CreateObject("UI");
  auto root = rootObject->AddComponent<DesignRoot>();
  root->SetDesignSize(1280, 720);
  root->SetFitWidth(test.fitWidth);
  root->SetFitHeight(test.fitHeight);
  root->UpdateScale();
  EXPECT_FLOAT_EQ(root->Scale(), test.scale);
  EXPECT_EQ(rootObject->LocalScale(), (Vector3{test.scale, test.scale, test.scale}));
}

INSTANTIATE_TEST_SUITE_P(Flags, DesignRootFit,
                         ::testing::Values(FitCase{"HeightOnWiderScreen", 1920, 1080, false, true, 1.5f},
                                           FitCase{"WidthOnSquareScreen", 1000, 1000, true, false, 0.78125f},
                                           FitCase{"BothTakesTheSmaller", 1000, 1000, true, true, 0.78125f},
                                           FitCase{"BothOnATallPhone", 1080, 2340, true, true, 0.84375f},
                                           FitCase{"NeitherIsPixelForPixel", 1920, 1080, false, false, 1}),
                         [](const ::testing::TestParamInfo<FitCase>& info) { return info.param.name; });

TEST(DesignRoot, FollowsARotatedScreenOnTheNextFrame) {
  testing::UiScene scene(1280, 720);
  auto root = scene.root->GetComponent<DesignRoot>();
  root->SetFitWidth(true);
  root->UpdateScale();
  EXPECT_FLOAT_EQ(root->Scale(), 1);
  scene.camera->SetScreenSize(720, 1280);
  EXPECT_EQ(scene.camera->PixelRect(), (Rect{0, 0, 720, 1280}));
  scene.driver.Step(1.0 / 60);
  EXPECT_FLOAT_EQ(root->Scale(), 0.5625f);
}

TEST(ViewCamera, ConvertsBetweenWorldScreenAndFramePixels) {
  testing::UiScene scene(320, 240);
  scene.camera->Owner().SetLocalPosition({100, 50, -10});
  const Vector3 screen = scene.camera->WorldToScreen({110, 40, 0});
  EXPECT_EQ(screen, (Vector3{170, 110, 10}));
  EXPECT_EQ(scene.camera->ScreenToWorld(screen), (Vector3{110, 40, 0}));
  EXPECT_EQ(scene.camera->WorldToFrame({110, 40, 0}), (Vector2{170, 130}));
  EXPECT_EQ(scene.camera->FrameToWorld({170, 130}), (Vector3{110, 40, -10}));
}

}  // namespace
}  // namespace engine
