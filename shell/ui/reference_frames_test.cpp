// Composed frames of the components compared with reference PNGs under
// testdata/frames, plus pixels whose values are worked out by hand from the
// toolkit's test atlas (engine/ui/testdata/make_widgets_atlas.py: the
// "frame" sprite is 24x24 with 6-pixel borders, corners red top-left, green
// top-right, yellow bottom-left, magenta bottom-right, edges blue, middle
// cream) and the layout of each scene.
//
// Tolerance: 2 per channel, no pixel over it, as for the toolkit's frames.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/raster/image.h"
#include "engine/raster/testing/frame_compare.h"
#include "engine/ui/atlas_sprite.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/scroll_area.h"
#include "engine/ui/text_label.h"
#include "engine/ui/texture_widget.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/ui_test_support.h"
#include "shell/ui/inverse_sliced_sprite.h"
#include "shell/ui/wrap_vertical_grid.h"

namespace {

using engine::Rgba8;

constexpr Rgba8 kBackground{30, 30, 30, 255};
constexpr engine::testing::FrameTolerance kTolerance{2, 0};
constexpr Rgba8 kRed{220, 40, 40, 255}, kGreen{40, 200, 60, 255}, kYellow{230, 210, 40, 255};
constexpr Rgba8 kMagenta{200, 40, 200, 255}, kBlue{40, 80, 220, 255}, kCream{240, 235, 200, 255};

std::string ReferenceFrame(const std::string& name) {
  return std::string(KESTREL_SOURCE_DIR) + "/shell/ui/testdata/frames/" + name;
}

engine::Image Render(engine::testing::UiScene& scene) {
  engine::Image frame(scene.camera->ScreenWidth(), scene.camera->ScreenHeight());
  engine::RenderFrame(scene.runtime, *scene.camera, frame, kBackground);
  return frame;
}

struct Expected {
  int x, y;
  Rgba8 colour;
};

void ExpectPixels(const engine::Image& frame, std::initializer_list<Expected> pixels) {
  for (const Expected& expected : pixels) {
    EXPECT_EQ(frame.At(expected.x, expected.y), expected.colour) << "pixel " << expected.x << ", " << expected.y;
  }
}

// A sliced "frame" sprite with its top-left corner at frame pixel (x, y):
// local (x - 160, 60 - y) on the 320x120 screen.
template <class Sprite>
Sprite& AddFrameSprite(engine::testing::UiScene& scene, int x, int y, int width, int height) {
  auto sprite = scene.Object("Sprite", static_cast<float>(x - 160), static_cast<float>(60 - y))->AddComponent<Sprite>();
  sprite->SetAtlas(engine::testing::WidgetsAtlas());
  sprite->SetSpriteName("frame");
  sprite->SetDrawType(engine::SpriteDrawType::Sliced);
  sprite->SetPivot(engine::Pivot::TopLeft);
  sprite->SetSize(width, height);
  return *sprite;
}

TEST(ComponentReferenceFrames, InverseSlicedSpritesBesideAnOrdinaryOne) {
  engine::testing::UiScene scene(320, 120);
  // Top row, inverse: native size, stretched, odd width, flipped both ways,
  // invisible centre. Bottom row: the ordinary sliced sprite, stretched.
  AddFrameSprite<InverseSlicedSprite>(scene, 10, 10, 24, 24);
  AddFrameSprite<InverseSlicedSprite>(scene, 45, 10, 60, 48);
  AddFrameSprite<InverseSlicedSprite>(scene, 115, 10, 41, 30);
  AddFrameSprite<InverseSlicedSprite>(scene, 165, 10, 60, 48).SetFlip(engine::SpriteFlip::Both);
  AddFrameSprite<InverseSlicedSprite>(scene, 235, 10, 60, 48).SetCentre(engine::CentreType::Invisible);
  AddFrameSprite<engine::AtlasSprite>(scene, 10, 65, 60, 48);
  const engine::Image frame = Render(scene);

  ExpectPixels(frame, {
                          // Native size (x 10..33, y 10..33): the ordinary nine slices.
                          {10, 10, kRed},
                          {15, 15, kRed},
                          {16, 10, kBlue},
                          {16, 16, kCream},
                          {27, 27, kCream},
                          {28, 28, kMagenta},
                          {33, 33, kMagenta},
                          {9, 10, kBackground},
                          // Stretched 60x48 (x 45..104, y 10..57): the middle keeps its
                          // 12x12 at local x 30 - 6 .. 30 + 6 (frame 69..80) and local
                          // y -48 + 24 - 6 = -30 .. -18 (frame rows 28..39); the
                          // corners stretch to 24x18.
                          {45, 10, kRed},
                          {68, 27, kRed},
                          {69, 10, kBlue},
                          {69, 27, kBlue},
                          {68, 28, kBlue},
                          {69, 28, kCream},
                          {80, 39, kCream},
                          {81, 39, kBlue},
                          {80, 40, kBlue},
                          {81, 40, kMagenta},
                          {104, 57, kMagenta},
                          {45, 57, kYellow},
                          {104, 10, kGreen},
                          {105, 30, kBackground},
                          {44, 30, kBackground},
                          // Odd width 41x30 (x 115..155, y 10..39): halves 20 and 12,
                          // the left strip 20 - 12 + 6 = 14 wide (115..128), the middle
                          // 41 - 28 = 13 wide (129..141); rows: top strip 15 - 12 + 6 = 9
                          // high (10..18), middle 12 (19..30).
                          {128, 18, kRed},
                          {129, 18, kBlue},
                          {128, 19, kBlue},
                          {129, 19, kCream},
                          {141, 30, kCream},
                          {142, 30, kBlue},
                          {141, 31, kBlue},
                          {142, 31, kMagenta},
                          {155, 39, kMagenta},
                          // Flipped both ways (x 165..224, y 10..57): borders at their
                          // native 6 pixels, each corner showing the opposite one.
                          {165, 10, kMagenta},
                          {170, 15, kMagenta},
                          {171, 10, kBlue},
                          {171, 16, kCream},
                          {218, 51, kCream},
                          {219, 51, kBlue},
                          {224, 57, kRed},
                          {224, 10, kYellow},
                          {165, 57, kGreen},
                          // Invisible centre (x 235..294): the stretched layout with the
                          // middle (259..270, rows 28..39) left out.
                          {259, 28, kBackground},
                          {270, 39, kBackground},
                          {258, 30, kBlue},
                          {259, 27, kBlue},
                          {235, 10, kRed},
                          {294, 57, kMagenta},
                          // The ordinary sliced sprite (x 10..69, y 65..112): 6-pixel
                          // corners, the middle stretched.
                          {10, 65, kRed},
                          {15, 70, kRed},
                          {16, 65, kBlue},
                          {16, 71, kCream},
                          {63, 106, kCream},
                          {64, 106, kBlue},
                          {69, 112, kMagenta},
                      });
  EXPECT_TRUE(engine::testing::MatchesReferenceFrame(frame, ReferenceFrame("inverse_sliced.png"), kTolerance));
}

// The colour that tells entry `index` apart from its neighbours.
Rgba8 EntryColour(int index) {
  return {static_cast<std::uint8_t>(60 + index * 53 % 180), static_cast<std::uint8_t>(60 + index * 97 % 180),
          static_cast<std::uint8_t>(60 + index * 29 % 180), 255};
}

TEST(ComponentReferenceFrames, AListOf500EntriesScrolledToItsMiddle) {
  // 320x240: local (x, y) under the root is frame pixel (160 + x, 120 - y).
  // The list clips 240x200 around the screen's centre (frame x 40..279,
  // y 20..219); the grid's cells are 60x40 with 56x36 tiles, four to a row,
  // seven pooled rows, 125 data rows (MaxRow 124). The grid sits at
  // (-90, 82), so pool row r starts at list y 82 - 40 r and the first row's
  // tops are on the view's top edge.
  engine::testing::UiScene scene(320, 240);
  auto list = scene.Object("List");
  auto* panel = list->AddComponent<engine::WidgetPanel>().Get();
  panel->SetDepth(1);
  panel->SetClipping(engine::PanelClipping::Rectangle);
  panel->SetClipRegion({0, 0}, {240, 200});
  list->AddComponent<engine::ScrollArea>();
  auto gridObject = scene.Object("Grid", -90, 82, list.Get());
  auto white = std::make_shared<engine::Image>(1, 1, Rgba8{255, 255, 255, 255});
  for (int k = 0; k < 28; ++k) {
    auto item = scene.Object("Item" + std::to_string(k), 0, 0, gridObject.Get());
    auto tile = item->AddComponent<engine::TextureWidget>();
    tile->SetTexture(white);
    tile->SetSize(56, 36);
    auto label = scene.Object("Number", -26, 16, item.Get())->AddComponent<engine::TextLabel>();
    label->SetPivot(engine::Pivot::TopLeft);
    label->SetOverflow(engine::LabelOverflow::ResizeFreely);
    label->SetFontSize(16);
    label->SetColour({0, 0, 0, 1});
    label->SetDepth(1);
  }
  auto* grid = gridObject->AddComponent<WrapVerticalGrid>().Get();
  grid->CellWidth = 60;
  grid->CellHeight = 40;
  grid->MaxRow = 124;
  int lastIndex = -1;
  grid->onUpdateItem = [&](engine::ObjectRef go, int, int realIndex) {
    const Rgba8 colour = EntryColour(realIndex);
    go->GetComponent<engine::TextureWidget>()->SetColour(
        engine::Colour::FromBytes(colour.r, colour.g, colour.b, colour.a));
    go->FindChild("Number")->GetComponent<engine::TextLabel>()->SetText(std::to_string(realIndex));
    lastIndex = std::max(lastIndex, realIndex);
  };
  auto input = scene.camera->Owner().AddComponent<engine::PointerInput>();
  scene.driver.Step(1.0 / 60);
  grid->ForceUpdateItems();

  // Dragged up by 62 rows (2480 pixels), 20 a frame, from the first tile;
  // the finger then rests until the drag's speed has died away and lets go.
  float finger = 40;
  input->Press({70, finger});
  for (int frame = 0; frame < 124; ++frame) {
    finger -= 20;
    input->Move({70, finger});
    scene.driver.Step(1.0 / 60);
  }
  scene.driver.StepFrames(30);
  input->Release({70, finger});
  scene.driver.StepFrames(30);
  ASSERT_FLOAT_EQ(list->LocalPosition().y, 2480);
  EXPECT_EQ(lastIndex, 4 * 66 + 3 + 4);  // the pool reaches one row below the view
  const engine::Image frame = Render(scene);

  // Visible row k shows data row 62 + k, its tiles centred on frame
  // (70 + 60 c, 38 + 40 k) and covering 28 pixels left and right of that,
  // 18 up and 17 down; each tile's lower right corner is clear of the number.
  for (int k = 0; k < 5; ++k) {
    for (int c = 0; c < 4; ++c) {
      const int index = 4 * (62 + k) + c;
      const int x = 70 + 60 * c, y = 38 + 40 * k;
      EXPECT_EQ(frame.At(x + 26, y + 16), EntryColour(index)) << "entry " << index;
      EXPECT_EQ(frame.At(x + 27, y + 17), EntryColour(index)) << "entry " << index;
      EXPECT_EQ(frame.At(x + 28, y + 17), kBackground) << "gap right of entry " << index;
    }
  }
  // Entry 247 (the row above) lies outside the clip: the row above the
  // view's top edge is background, and so is the row below its bottom.
  for (int x = 40; x < 280; ++x) {
    ASSERT_EQ(frame.At(x, 19), kBackground) << "x " << x;
    ASSERT_EQ(frame.At(x, 220), kBackground) << "x " << x;
  }
  EXPECT_TRUE(engine::testing::MatchesReferenceFrame(frame, ReferenceFrame("wrapped_list.png"), kTolerance));
}

}  // namespace
