#include "shell/ui/inverse_sliced_sprite.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ui/ui_test_support.h"

namespace {

using engine::CentreType;
using engine::Rect;
using engine::Rgba8;
using engine::SpriteDrawType;
using engine::SpriteFlip;
using engine::SpriteRecord;
using engine::TextureAtlas;
using engine::Vector2;
using engine::Vector3;

// A 64x64 texture with three sprites whose UVs are easy to work out: eighths
// of the texture are multiples of 0.125.
//   frame   24x24 at (0, 0), 6-pixel borders all round
//   uneven  50x40 at (8, 16): left 5, right 10, top 4, bottom 8
//   plain   16x16 at (40, 0), no borders
std::shared_ptr<const TextureAtlas> TestAtlas(bool premultiplied = false) {
  auto texture = std::make_shared<engine::Image>(64, 64, Rgba8{255, 255, 255, 255});
  std::vector<SpriteRecord> sprites{{"frame", 0, 0, 24, 24, 6, 6, 6, 6},
                                    {"uneven", 8, 16, 50, 40, 5, 10, 4, 8},
                                    {"plain", 40, 0, 16, 16, 0, 0, 0, 0}};
  return std::make_shared<TextureAtlas>("test", texture, std::move(sprites), premultiplied);
}

struct FillCase {
  const char* name;
  const char* sprite;
  int width;
  int height;
  SpriteFlip flip;
  CentreType centre;
  // The four x and y edges of the nine cells (pos[0..3]), and the four u and
  // v values that go with them (u[0..3], v[0..3]).
  float xs[4];
  float ys[4];
  float us[4];
  float vs[4];
};

// The widget's rectangle is centred on its pivot, so the outer edges are
// -W/2 and W/2. UVs in 64ths: frame outer u 0..24, inner 6..18; v = 1 - row/64,
// outer rows 24..0, inner 18..6. uneven outer u 8..58, inner 13..48; outer
// rows 56..16, inner 48..20.
const FillCase kFillCases[] = {
    // At native size with equal borders: the same cells as an ordinary slice.
    {"native size",
     "frame",
     24,
     24,
     SpriteFlip::Nothing,
     CentreType::Sliced,
     {-12, -6, 6, 12},
     {-12, -6, 6, 12},
     {0, 6 / 64.f, 18 / 64.f, 24 / 64.f},
     {1 - 24 / 64.f, 1 - 18 / 64.f, 1 - 6 / 64.f, 1}},
    // Stretched: the middle keeps its 12 pixels, the borders take the rest.
    // x: -32 + (32 - (12 - 6)) = -6.
    {"stretched",
     "frame",
     64,
     40,
     SpriteFlip::Nothing,
     CentreType::Sliced,
     {-32, -6, 6, 32},
     {-20, -6, 6, 20},
     {0, 6 / 64.f, 18 / 64.f, 24 / 64.f},
     {1 - 24 / 64.f, 1 - 18 / 64.f, 1 - 6 / 64.f, 1}},
    // Width 101 over a 50-pixel sprite: halves 50 and 25, so the left strip
    // is 25 + 5 wide (-50.5 + 30) and the right one 50 - 15 = 35 (50.5 - 35).
    // Height 40 = native, top 4, bottom 8: the lower strip is 20 - 20 + 4
    // high and the upper one 20 - 20 + 8.
    {"odd width, uneven borders",
     "uneven",
     101,
     40,
     SpriteFlip::Nothing,
     CentreType::Sliced,
     {-50.5f, -20.5f, 15.5f, 50.5f},
     {-20, -16, 12, 20},
     {8 / 64.f, 13 / 64.f, 48 / 64.f, 58 / 64.f},
     {1 - 56 / 64.f, 1 - 48 / 64.f, 1 - 20 / 64.f, 1 - 16 / 64.f}},
    // Uneven borders at native width, stretched to 80 high: x -25 + (25 - (25 - 5))
    // and 25 - (25 - (25 - 10)); lower edge -40 + (40 - (20 - 4)) = -16,
    // upper edge 40 - (40 - (20 - 8)) = 12.
    {"uneven borders stretched",
     "uneven",
     50,
     80,
     SpriteFlip::Nothing,
     CentreType::Sliced,
     {-25, -20, 15, 25},
     {-40, -16, 12, 40},
     {8 / 64.f, 13 / 64.f, 48 / 64.f, 58 / 64.f},
     {1 - 56 / 64.f, 1 - 48 / 64.f, 1 - 20 / 64.f, 1 - 16 / 64.f}},
    // Flipped horizontally: x edges at the borders' native widths (right
    // border on the left), u reversed; y as unflipped.
    {"flipped horizontally",
     "uneven",
     101,
     80,
     SpriteFlip::Horizontally,
     CentreType::Sliced,
     {-50.5f, -40.5f, 45.5f, 50.5f},
     {-40, -16, 12, 40},
     {58 / 64.f, 48 / 64.f, 13 / 64.f, 8 / 64.f},
     {1 - 56 / 64.f, 1 - 48 / 64.f, 1 - 20 / 64.f, 1 - 16 / 64.f}},
    // Flipped vertically: y edges y0 + top and y1 - bottom, v reversed.
    {"flipped vertically",
     "uneven",
     101,
     80,
     SpriteFlip::Vertically,
     CentreType::Sliced,
     {-50.5f, -20.5f, 15.5f, 50.5f},
     {-40, -36, 32, 40},
     {8 / 64.f, 13 / 64.f, 48 / 64.f, 58 / 64.f},
     {1 - 16 / 64.f, 1 - 20 / 64.f, 1 - 48 / 64.f, 1 - 56 / 64.f}},
    {"flipped both ways",
     "frame",
     64,
     40,
     SpriteFlip::Both,
     CentreType::Sliced,
     {-32, -26, 26, 32},
     {-20, -14, 14, 20},
     {24 / 64.f, 18 / 64.f, 6 / 64.f, 0},
     {1, 1 - 6 / 64.f, 1 - 18 / 64.f, 1 - 24 / 64.f}},
    // The centre types: only invisible leaves the middle out; tiled draws it
    // as one quad like sliced.
    {"invisible centre",
     "frame",
     64,
     40,
     SpriteFlip::Nothing,
     CentreType::Invisible,
     {-32, -6, 6, 32},
     {-20, -6, 6, 20},
     {0, 6 / 64.f, 18 / 64.f, 24 / 64.f},
     {1 - 24 / 64.f, 1 - 18 / 64.f, 1 - 6 / 64.f, 1}},
    {"tiled centre",
     "frame",
     64,
     40,
     SpriteFlip::Nothing,
     CentreType::Tiled,
     {-32, -6, 6, 32},
     {-20, -6, 6, 20},
     {0, 6 / 64.f, 18 / 64.f, 24 / 64.f},
     {1 - 24 / 64.f, 1 - 18 / 64.f, 1 - 6 / 64.f, 1}},
};

class InverseSlicedSpriteTest : public ::testing::Test {
 protected:
  InverseSlicedSprite& Sprite(const std::string& name, int width, int height,
                              std::shared_ptr<const TextureAtlas> atlas = TestAtlas()) {
    auto sprite = scene.Object("Sprite")->AddComponent<InverseSlicedSprite>();
    sprite->SetAtlas(std::move(atlas));
    sprite->SetSpriteName(name);
    sprite->SetDrawType(SpriteDrawType::Sliced);
    sprite->SetSize(width, height);
    return *sprite;
  }

  engine::testing::UiScene scene;
};

TEST_F(InverseSlicedSpriteTest, CellsFollowTheInverseSlicing) {
  for (const FillCase& c : kFillCases) {
    SCOPED_TRACE(c.name);
    InverseSlicedSprite& sprite = Sprite(c.sprite, c.width, c.height);
    sprite.SetFlip(c.flip);
    sprite.SetCentre(c.centre);
    const engine::WidgetGeometry& geometry = sprite.UpdatedGeometry();
    const bool hidden = c.centre == CentreType::Invisible;
    ASSERT_EQ(geometry.QuadCount(), hidden ? 8u : 9u);
    ASSERT_EQ(geometry.uvs.size(), geometry.verts.size());
    ASSERT_EQ(geometry.cols.size(), geometry.verts.size());
    std::size_t quad = 0;
    for (int x = 0; x < 3; ++x) {
      for (int y = 0; y < 3; ++y) {
        if (hidden && x == 1 && y == 1) continue;
        SCOPED_TRACE("cell " + std::to_string(x) + ", " + std::to_string(y));
        EXPECT_EQ(engine::testing::QuadPositions(geometry, quad), (Rect{c.xs[x], c.ys[y], c.xs[x + 1], c.ys[y + 1]}));
        EXPECT_EQ(engine::testing::QuadUvs(geometry, quad), (Rect{c.us[x], c.vs[y], c.us[x + 1], c.vs[y + 1]}));
        for (int corner = 0; corner < 4; ++corner) EXPECT_EQ(geometry.verts[quad * 4 + corner].z, 0);
        ++quad;
      }
    }
  }
}

TEST_F(InverseSlicedSpriteTest, EveryFillWritesTheOuterAndInnerUvs) {
  InverseSlicedSprite& sprite = Sprite("uneven", 50, 40);
  sprite.SetDrawType(SpriteDrawType::Simple);  // no geometry, the UVs still follow the record
  sprite.UpdatedGeometry();
  EXPECT_EQ(sprite.OuterUv(), (Rect{8 / 64.f, 1 - 56 / 64.f, 58 / 64.f, 1 - 16 / 64.f}));
  EXPECT_EQ(sprite.InnerUv(), (Rect{13 / 64.f, 1 - 48 / 64.f, 48 / 64.f, 1 - 20 / 64.f}));
}

TEST_F(InverseSlicedSpriteTest, OnlyTheSlicedTypeAndABorderedSpriteDraw) {
  struct Case {
    const char* name;
    const char* sprite;
    SpriteDrawType type;
  };
  const Case cases[] = {
      {"no borders", "plain", SpriteDrawType::Sliced}, {"simple", "frame", SpriteDrawType::Simple},
      {"tiled", "frame", SpriteDrawType::Tiled},       {"filled", "frame", SpriteDrawType::Filled},
      {"advanced", "frame", SpriteDrawType::Advanced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InverseSlicedSprite& sprite = Sprite(c.sprite, 64, 40);
    sprite.SetDrawType(c.type);
    // Another widget's vertices already in the lists: the fill appends nothing
    // and the callback is told where this widget's part would have begun.
    std::vector<Vector3> verts(4);
    std::vector<Vector2> uvs(4);
    std::vector<Rgba8> cols(4);
    std::vector<int> offsets;
    sprite.onPostFill = [&](engine::Widget& widget, int offset, std::vector<Vector3>& v, std::vector<Vector2>&,
                            std::vector<Rgba8>&) {
      EXPECT_EQ(&widget, &sprite);
      EXPECT_EQ(&v, &verts);
      offsets.push_back(offset);
    };
    sprite.OnFill(verts, uvs, cols);
    EXPECT_EQ(verts.size(), 4u);
    EXPECT_EQ(uvs.size(), 4u);
    EXPECT_EQ(cols.size(), 4u);
    EXPECT_EQ(offsets, std::vector<int>{4});
  }
}

TEST_F(InverseSlicedSpriteTest, PostFillSeesItsOwnVertices) {
  InverseSlicedSprite& sprite = Sprite("frame", 64, 40);
  std::vector<Vector3> verts(8);
  std::vector<Vector2> uvs(8);
  std::vector<Rgba8> cols(8);
  int seenOffset = -1;
  std::size_t seenCount = 0;
  sprite.onPostFill = [&](engine::Widget&, int offset, std::vector<Vector3>& v, std::vector<Vector2>&,
                          std::vector<Rgba8>&) {
    seenOffset = offset;
    seenCount = v.size();
  };
  sprite.OnFill(verts, uvs, cols);
  EXPECT_EQ(seenOffset, 8);
  EXPECT_EQ(seenCount, 8u + 36u);
}

TEST_F(InverseSlicedSpriteTest, WithoutTextureOrSpriteNothingIsFilledAndTheFillSizeIsOne) {
  struct Case {
    const char* name;
    bool atlas;
    const char* sprite;
  };
  const Case cases[] = {{"no atlas", false, "frame"}, {"unknown sprite", true, "missing"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InverseSlicedSprite& sprite = Sprite(c.sprite, 64, 40, c.atlas ? TestAtlas() : nullptr);
    bool called = false;
    sprite.onPostFill = [&](engine::Widget&, int, std::vector<Vector3>&, std::vector<Vector2>&, std::vector<Rgba8>&) {
      called = true;
    };
    EXPECT_EQ(sprite.UpdatedGeometry().verts.size(), 0u);
    EXPECT_FALSE(called);
    EXPECT_EQ(sprite.FillWidth(), 1);
    EXPECT_EQ(sprite.FillHeight(), 1);
  }
}

TEST_F(InverseSlicedSpriteTest, FillSizeIsTheSpriteInsideItsBorders) {
  EXPECT_EQ(Sprite("uneven", 10, 10).FillWidth(), 50 - 5 - 10);
  EXPECT_EQ(Sprite("uneven", 10, 10).FillHeight(), 40 - 4 - 8);
  EXPECT_EQ(Sprite("plain", 10, 10).FillWidth(), 16);
}

TEST_F(InverseSlicedSpriteTest, EveryVertexTakesTheDrawingColour) {
  struct Case {
    const char* name;
    bool premultiplied;
    bool linear;
    Rgba8 expected;
  };
  // Colour (1, 0.5, 0.25) at alpha 0.5 under a panel at alpha 0.5: final
  // alpha 0.25 (64). Premultiplied: 255 x 0.25, 128 x 0.25, 64 x 0.25.
  // Linear light: 0.5 -> ((0.5 + 0.055) / 1.055)^2.4 = 0.214 (55),
  // 0.25 -> 0.0508 (13).
  const Case cases[] = {
      {"straight alpha", false, false, {255, 128, 64, 64}},
      {"premultiplied", true, false, {64, 32, 16, 64}},
      {"linear light", false, true, {255, 55, 13, 64}},
  };
  scene.panel->SetAlpha(0.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::ColourSpaceSettings::linearColourSpace = c.linear;
    InverseSlicedSprite& sprite = Sprite("frame", 64, 40, TestAtlas(c.premultiplied));
    sprite.SetColour({1, 0.5f, 0.25f, 0.5f});
    const auto& geometry = sprite.UpdatedGeometry();
    ASSERT_EQ(geometry.cols.size(), 36u);
    EXPECT_EQ(sprite.drawingColor(), c.expected);
    for (const Rgba8& colour : geometry.cols) EXPECT_EQ(colour, c.expected);
  }
  engine::ColourSpaceSettings::linearColourSpace = false;
}

}  // namespace
