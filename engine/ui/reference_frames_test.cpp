// Composed frames compared with reference PNGs checked in under
// testdata/frames, plus pixels whose values are worked out by hand from the
// test atlas (make_widgets_atlas.py) and the layout of each scene.
//
// Tolerance: 2 per channel, no pixel over it; the rasterizer is exact, the
// slack only absorbs rounding differences between compilers.

#include <gtest/gtest.h>

#include "engine/raster/image.h"
#include "engine/raster/testing/frame_compare.h"
#include "engine/ui/atlas_sprite.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/text_label.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/ui_test_support.h"

namespace engine {
namespace {

constexpr Rgba8 kBackground{30, 30, 30, 255};
constexpr testing::FrameTolerance kTolerance{2, 0};

std::string ReferenceFrame(const std::string& name) {
  return testing::UiTestData("frames/" + name);
}

Image Render(testing::UiScene& scene) {
  Image frame(scene.camera->ScreenWidth(), scene.camera->ScreenHeight());
  RenderFrame(scene.runtime, *scene.camera, frame, kBackground);
  return frame;
}

ComponentRef<AtlasSprite> AddSprite(testing::UiScene& scene, const std::string& name, const std::string& sprite,
                                    float x, float y, int width, int height) {
  auto widget = scene.Object(name, x, y)->AddComponent<AtlasSprite>();
  widget->SetAtlas(testing::WidgetsAtlas());
  widget->SetSpriteName(sprite);
  widget->SetSize(width, height);
  return widget;
}

TEST(ReferenceFrames, SpritesSlicedAndFilled) {
  // 160x100: local (x, y) under the root is frame pixel (80 + x, 50 - y).
  testing::UiScene scene(160, 100);
  auto sliced = AddSprite(scene, "Sliced", "frame", -50, 20, 48, 36);  // frame x 6..53, y 12..47
  sliced->SetDrawType(SpriteDrawType::Sliced);
  const float fills[] = {0, 0.5f, 1};
  for (int i = 0; i < 3; ++i) {
    // Bars 64x8 at frame x 78..141, rows 16..23, 31..38 and 46..53.
    auto bar = AddSprite(scene, "Bar" + std::to_string(i), "bar", 30, 30.0f - 15.0f * static_cast<float>(i), 64, 8);
    bar->SetDrawType(SpriteDrawType::Filled);
    bar->SetFillAmount(fills[i]);
  }
  // A sliced sprite flipped both ways, 30x30 at frame x 95..124, y 60..89.
  auto flipped = AddSprite(scene, "Flipped", "frame", 30, -25, 30, 30);
  flipped->SetDrawType(SpriteDrawType::Sliced);
  flipped->SetFlip(SpriteFlip::Both);
  const Image frame = Render(scene);

  const Rgba8 red{220, 40, 40, 255}, green{40, 200, 60, 255}, yellow{230, 210, 40, 255};
  const Rgba8 magenta{200, 40, 200, 255}, blue{40, 80, 220, 255}, cream{240, 235, 200, 255};
  struct Expected {
    int x, y;
    Rgba8 colour;
  };
  const Expected pixels[] = {
      // The sliced sprite: 6-pixel corners at native size, edges and middle stretched.
      {6, 12, red},
      {11, 17, red},
      {12, 12, blue},
      {6, 18, blue},
      {47, 12, blue},
      {48, 12, green},
      {53, 47, magenta},
      {6, 47, yellow},
      {29, 29, cream},
      {5, 12, kBackground},
      {54, 47, kBackground},
      // Fill 0 draws nothing.
      {78, 16, kBackground},
      {141, 23, kBackground},
      // Fill 0.5: the left 16 bar columns, each two pixels wide; column c is (8c, 100, 200 - 4c).
      {78, 31, {0, 100, 200, 255}},
      {89, 38, {40, 100, 180, 255}},
      {109, 31, {120, 100, 140, 255}},
      {110, 31, kBackground},
      // Fill 1: all 32 columns.
      {141, 46, {248, 100, 76, 255}},
      {142, 46, kBackground},
      // Flipped both ways: the top-left corner shows the sprite's bottom-right one.
      {95, 60, magenta},
      {124, 89, red},
      {124, 60, yellow},
      {95, 89, green},
  };
  for (const Expected& expected : pixels) {
    EXPECT_EQ(frame.At(expected.x, expected.y), expected.colour) << "pixel " << expected.x << ", " << expected.y;
  }
  EXPECT_TRUE(testing::MatchesReferenceFrame(frame, ReferenceFrame("sprites.png"), kTolerance));
}

TEST(ReferenceFrames, ClippedPanelAfterADrag) {
  // 320x240: the list's view covers frame x 110..209, y 70..169.
  testing::UiScene scene(320, 240);
  testing::ScrollList list(scene);
  auto backdrop = AddSprite(scene, "Backdrop", "tile", 0, 0, 160, 160);  // under the list, unclipped
  backdrop->SetDrawType(SpriteDrawType::Tiled);
  backdrop->SetColour({0.5f, 1, 1, 1});
  auto input = scene.camera->Owner().AddComponent<PointerInput>();
  scene.driver.Step(1.0 / 60);
  input->Press({160, 120});
  input->Move({160, 60});  // the content goes 60 up
  input->Release({160, 60});
  scene.driver.StepFrames(10, 1.0 / 60);
  ASSERT_FLOAT_EQ(list.Position(), 60);
  const Image frame = Render(scene);

  const Rgba8 blue{40, 80, 220, 255}, cream{240, 235, 200, 255}, yellow{230, 210, 40, 255};
  // The backdrop (frame x 80..239, y 40..199) repeats the 8x8 checker from
  // its bottom-left corner, tinted (0.5, 1, 1): texel column (x - 80) % 8,
  // texel row 7 - (199 - y) % 8; light where column / 4 + row / 4 is even.
  const Rgba8 lightTile{128, 255, 255, 255}, darkTile{30, 60, 60, 255};
  struct Expected {
    int x, y;
    Rgba8 colour;
  };
  const Expected pixels[] = {
      // Item1 (frame y 50..89) is cut at the clip's top edge, row 70: its left
      // border and middle show there, the row above is the backdrop.
      {110, 70, blue},
      {130, 70, cream},
      {130, 69, darkTile},   // texel column 2, row 5
      {109, 70, lightTile},  // texel column 5, row 6
      // Item3 (frame y 130..169) ends on the clip's bottom row with its border.
      {110, 169, yellow},
      {130, 169, blue},
      // Item4 (frame y 170..209) lies wholly below the clip.
      {130, 170, lightTile},  // texel column 2, row 2
      {209, 100, blue},
      {210, 100, darkTile},  // texel column 2, row 4
  };
  for (const Expected& expected : pixels) {
    EXPECT_EQ(frame.At(expected.x, expected.y), expected.colour) << "pixel " << expected.x << ", " << expected.y;
  }
  EXPECT_TRUE(testing::MatchesReferenceFrame(frame, ReferenceFrame("clipped_panel.png"), kTolerance));
}

TEST(ReferenceFrames, LabelsInEveryOverflowMode) {
  // 480x400: local (x, y) under the root is frame pixel (240 + x, 200 - y).
  // Latin on the left, Chinese on the right; one row per overflow mode, each
  // label's box 200x48 from its top-left corner, over a dim box of that size.
  testing::UiScene scene(480, 400);
  const std::string texts[] = {"The quick brown fox jumps over the lazy dog",
                               "获取游戏网关服，正在连接游戏资源服，请稍候片刻"};
  const LabelOverflow modes[] = {LabelOverflow::ShrinkContent, LabelOverflow::ClampContent, LabelOverflow::ResizeFreely,
                                 LabelOverflow::ResizeHeight};
  std::vector<ComponentRef<TextLabel>> labels;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 2; ++column) {
      const float left = -230.0f + 235.0f * static_cast<float>(column);
      const float top = 190.0f - 95.0f * static_cast<float>(row);
      auto box = AddSprite(scene, "Box", "glass", left, top, 200, 48);
      box->SetPivot(Pivot::TopLeft);
      box->SetColour({0.3f, 0.4f, 0.6f, 1});
      auto label = scene.Object("Label", left, top)->AddComponent<TextLabel>();
      label->SetPivot(Pivot::TopLeft);
      label->SetDepth(1);
      label->SetSize(200, 48);
      label->SetOverflow(modes[row]);
      label->SetMaxWidth(modes[row] == LabelOverflow::ResizeFreely ? 220 : 0);
      label->SetFontSize(20);
      label->SetText(texts[column]);
      labels.push_back(label);
    }
  }
  const Image frame = Render(scene);

  // A glyph at native scale shows the font's own coverage, worked out here
  // from the font rather than the atlas: white over the box colour by the
  // coverage. Checked for the first glyph of the clamped Latin ("T") and
  // the clamped Chinese ("获").
  auto font = Font::OpenDefault();
  ASSERT_TRUE(font) << font.error();
  const Rgba8 boxColour = frame.At(10 + 199, 10 + 47);  // a box corner no text reaches
  for (int column = 0; column < 2; ++column) {
    TextLabel& label = *labels[2 + static_cast<std::size_t>(column)];
    ASSERT_FALSE(label.Layout().lines.empty());
    const GlyphQuad& quad = label.Layout().lines[0].glyphs[0];
    const GlyphBitmap bitmap = font->Render(quad.codePoint, 20);
    ASSERT_EQ(static_cast<float>(bitmap.width), quad.right - quad.left);
    const int originX = 240 + static_cast<int>(label.Owner().LocalPosition().x) + static_cast<int>(quad.left);
    const int originY = 200 - static_cast<int>(label.Owner().LocalPosition().y) + static_cast<int>(quad.top);
    int inked = 0;
    for (int y = 0; y < bitmap.height; ++y) {
      for (int x = 0; x < bitmap.width; ++x) {
        const int coverage = bitmap.coverage[static_cast<std::size_t>(y * bitmap.width + x)];
        auto blend = [&](int under) { return (255 * coverage + under * (255 - coverage) + 127) / 255; };
        const Rgba8 pixel = frame.At(originX + x, originY + y);
        ASSERT_NEAR(pixel.r, blend(boxColour.r), 1) << "glyph pixel " << x << ", " << y;
        ASSERT_NEAR(pixel.b, blend(boxColour.b), 1) << "glyph pixel " << x << ", " << y;
        inked += coverage == 255 ? 1 : 0;
      }
    }
    EXPECT_GT(inked, 10);  // the glyph really has solid strokes to compare
  }
  // Clamped text stops inside its box: the rows below it (frame y 153..199
  // between the boxes of rows two and three) stay background.
  for (int x = 10; x < 470; ++x) ASSERT_EQ(frame.At(x, 160), kBackground) << "row 160, x " << x;

  EXPECT_TRUE(testing::MatchesReferenceFrame(frame, ReferenceFrame("labels.png"), kTolerance));
}

}  // namespace
}  // namespace engine
