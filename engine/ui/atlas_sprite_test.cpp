#include "engine/ui/atlas_sprite.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/ui/ui_test_support.h"

namespace engine {
namespace {

using testing::QuadPositions;
using testing::QuadUvs;

// The test atlas is 64x32 pixels. Its sprites' UV edges, worked out by hand:
//   frame (0, 0, 24x24, borders 6): outer u 0 .. 0.375, v 0.25 .. 1;
//                                   inner u 0.09375 .. 0.28125, v 0.4375 .. 0.8125
//   bar   (24, 0, 32x8):            u 0.375 .. 0.875, v 0.75 .. 1
//   tile  (0, 24, 8x8):             u 0 .. 0.125, v 0 .. 0.25
struct ExpectedQuad {
  std::size_t index;
  Rect position;
  Rect uv;
};

struct GeometryCase {
  std::string name;
  std::string sprite;
  std::function<void(AtlasSprite&)> configure;
  std::size_t quads;
  std::vector<ExpectedQuad> expected;
};
// Shown by name in the test list, not as bytes.
void PrintTo(const GeometryCase& c, std::ostream* out) {
  *out << c.name;
}

class AtlasSpriteGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(AtlasSpriteGeometry, QuadsPositionsAndUvs) {
  const GeometryCase& test = GetParam();
  testing::UiScene scene;
  auto sprite = scene.Object("Sprite")->AddComponent<AtlasSprite>();
  sprite->SetAtlas(testing::WidgetsAtlas());
  sprite->SetSpriteName(test.sprite);
  sprite->SetSize(48, 36);  // pivot at the centre: local -24 .. 24, -18 .. 18
  test.configure(*sprite);

  const WidgetGeometry& geometry = sprite->UpdatedGeometry();
  ASSERT_EQ(geometry.verts.size(), test.quads * 4);
  ASSERT_EQ(geometry.uvs.size(), test.quads * 4);
  ASSERT_EQ(geometry.cols.size(), test.quads * 4);
  for (const ExpectedQuad& quad : test.expected) {
    SCOPED_TRACE("quad " + std::to_string(quad.index));
    ASSERT_LT(quad.index, test.quads);
    EXPECT_EQ(QuadPositions(geometry, quad.index), quad.position);
    EXPECT_EQ(QuadUvs(geometry, quad.index), quad.uv);
  }
  for (const Rgba8& colour : geometry.cols) EXPECT_EQ(colour, sprite->drawingColor());
}

void Sliced(AtlasSprite& sprite) {
  sprite.SetDrawType(SpriteDrawType::Sliced);
}

INSTANTIATE_TEST_SUITE_P(
    DrawTypes, AtlasSpriteGeometry,
    ::testing::Values(
        GeometryCase{"Simple", "frame", [](AtlasSprite&) {}, 1, {{0, {-24, -18, 24, 18}, {0, 0.25f, 0.375f, 1}}}},
        GeometryCase{"SimpleFromTheBottomLeftPivot", "frame",
                     [](AtlasSprite& s) { s.SetPivot(Pivot::BottomLeft); }, 1,
                     {{0, {0, 0, 48, 36}, {0, 0.25f, 0.375f, 1}}}},
        GeometryCase{"SimpleFlippedBothWays", "frame", [](AtlasSprite& s) { s.SetFlip(SpriteFlip::Both); }, 1,
                     {{0, {-24, -18, 24, 18}, {0.375f, 1, 0, 0.25f}}}},
        GeometryCase{"SlicedKeepsItsBordersAndStretchesTheMiddle",
                     "frame",
                     Sliced,
                     9,
                     {{0, {-24, -18, -18, -12}, {0, 0.25f, 0.09375f, 0.4375f}},
                      {4, {-18, -12, 18, 12}, {0.09375f, 0.4375f, 0.28125f, 0.8125f}},
                      {8, {18, 12, 24, 18}, {0.28125f, 0.8125f, 0.375f, 1}}}},
        GeometryCase{"SlicedWithAnInvisibleCentreSkipsTheMiddle",
                     "frame",
                     [](AtlasSprite& s) {
                       Sliced(s);
                       s.SetCentre(CentreType::Invisible);
                     },
                     8,
                     {{4, {-18, 12, 18, 18}, {0.09375f, 0.8125f, 0.28125f, 1}}}},
        GeometryCase{"SlicedFlippedHorizontallyMirrorsTheColumns",
                     "frame",
                     [](AtlasSprite& s) {
                       Sliced(s);
                       s.SetFlip(SpriteFlip::Horizontally);
                     },
                     9,
                     {{0, {-24, -18, -18, -12}, {0.375f, 0.25f, 0.28125f, 0.4375f}}}},
        GeometryCase{"SlicedNarrowerThanItsBordersShrinksThemToMeet",
                     "frame",
                     [](AtlasSprite& s) {
                       Sliced(s);
                       s.SetWidth(8);
                     },
                     9,
                     {{0, {-4, -18, 0, -12}, {0, 0.25f, 0.09375f, 0.4375f}}, {6, {0, -18, 4, -12}, {0.28125f, 0.25f, 0.375f, 0.4375f}}}},
        GeometryCase{"SlicedAtPixelSizeTwoDoublesTheBorders",
                     "frame",
                     [](AtlasSprite& s) {
                       Sliced(s);
                       s.SetPixelSize(2);
                     },
                     9,
                     {{0, {-24, -18, -12, -6}, {0, 0.25f, 0.09375f, 0.4375f}}}},
        GeometryCase{"SlicedWithATiledCentreTilesTheMiddleAtItsNativeSize",
                     "frame",
                     [](AtlasSprite& s) {
                       Sliced(s);
                       s.SetCentre(CentreType::Tiled);
                     },
                     8 + 6,  // the 36x24 middle holds 3x2 tiles of 12x12
                     // columns outer, rows inner: the tiles come after the bottom-middle edge
                     {{3, {-18, -18, 18, -12}, {0.09375f, 0.25f, 0.28125f, 0.4375f}},
                      {4, {-18, -12, -6, 0}, {0.09375f, 0.4375f, 0.28125f, 0.8125f}},
                      {9, {6, 0, 18, 12}, {0.09375f, 0.4375f, 0.28125f, 0.8125f}}}},
        GeometryCase{"SlicedWithoutBordersIsOneSimpleQuad", "bar", Sliced, 1,
                     {{0, {-24, -18, 24, 18}, {0.375f, 0.75f, 0.875f, 1}}}},
        GeometryCase{"TiledRepeatsTheSpriteAndCutsTheLastTile",
                     "tile",
                     [](AtlasSprite& s) {
                       s.SetDrawType(SpriteDrawType::Tiled);
                       s.SetSize(20, 8);
                     },
                     3,
                     {{0, {-10, -4, -2, 4}, {0, 0, 0.125f, 0.25f}}, {2, {6, -4, 10, 4}, {0, 0, 0.0625f, 0.25f}}}},
        GeometryCase{"FilledHalfwayFromTheLeft", "bar",
                     [](AtlasSprite& s) {
                       s.SetDrawType(SpriteDrawType::Filled);
                       s.SetFillAmount(0.5f);
                     },
                     1, {{0, {-24, -18, 0, 18}, {0.375f, 0.75f, 0.625f, 1}}}},
        GeometryCase{"FilledAQuarterFromTheRight", "bar",
                     [](AtlasSprite& s) {
                       s.SetDrawType(SpriteDrawType::Filled);
                       s.SetFillAmount(0.25f);
                       s.SetInvertFill(true);
                     },
                     1, {{0, {12, -18, 24, 18}, {0.75f, 0.75f, 0.875f, 1}}}},
        GeometryCase{"FilledHalfwayUpwards", "bar",
                     [](AtlasSprite& s) {
                       s.SetDrawType(SpriteDrawType::Filled);
                       s.SetFillDirection(FillDirection::Vertical);
                       s.SetFillAmount(0.5f);
                     },
                     1, {{0, {-24, -18, 24, 0}, {0.375f, 0.75f, 0.875f, 0.875f}}}},
        GeometryCase{"FilledWhollyIsTheSimpleQuad", "bar",
                     [](AtlasSprite& s) {
                       s.SetDrawType(SpriteDrawType::Filled);
                       s.SetFillAmount(1);
                     },
                     1, {{0, {-24, -18, 24, 18}, {0.375f, 0.75f, 0.875f, 1}}}},
        GeometryCase{"FilledAtZeroDrawsNothing", "bar",
                     [](AtlasSprite& s) {
                       s.SetDrawType(SpriteDrawType::Filled);
                       s.SetFillAmount(0);
                     },
                     0, {}},
        GeometryCase{"AdvancedDrawsNothing", "frame", [](AtlasSprite& s) { s.SetDrawType(SpriteDrawType::Advanced); },
                     0, {}},
        GeometryCase{"AMissingSpriteDrawsNothing", "no such sprite", [](AtlasSprite&) {}, 0, {}}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) { return info.param.name; });

struct ColourCase {
  std::string name;
  Colour colour;
  float panelAlpha;
  bool premultipliedAtlas;
  bool linear;
  Rgba8 expected;
};
// Shown by name in the test list, not as bytes.
void PrintTo(const ColourCase& c, std::ostream* out) {
  *out << c.name;
}

class AtlasSpriteColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(AtlasSpriteColour, DrawingColourFollowsAlphaPremultiplyAndColourSpace) {
  const ColourCase& test = GetParam();
  testing::UiScene scene;
  const auto plain = testing::WidgetsAtlas();
  auto atlas =
      std::make_shared<const TextureAtlas>("widgets", plain->Texture(), plain->Sprites(), test.premultipliedAtlas);
  auto sprite = scene.Object("Sprite")->AddComponent<AtlasSprite>();
  sprite->SetAtlas(atlas);
  sprite->SetSpriteName("frame");
  sprite->SetColour(test.colour);
  scene.panel->SetAlpha(test.panelAlpha);
  const bool linearBefore = ColourSpaceSettings::linearColourSpace;
  ColourSpaceSettings::linearColourSpace = test.linear;
  EXPECT_EQ(sprite->drawingColor(), test.expected);
  EXPECT_EQ(sprite->PremultipliedAlpha(), test.premultipliedAtlas);
  ColourSpaceSettings::linearColourSpace = linearBefore;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, AtlasSpriteColour,
    ::testing::Values(
        ColourCase{"Straight", {1, 0.5f, 0, 1}, 1, false, false, {255, 128, 0, 255}},
        ColourCase{"PanelAlphaMultipliesIn", {1, 0.5f, 0, 1}, 0.5f, false, false, {255, 128, 0, 128}},
        ColourCase{"PremultipliedScalesTheChannels", {1, 0.5f, 0, 1}, 0.5f, true, false, {128, 64, 0, 128}},
        // 0.5 in gamma space is 0.214 in linear light; alpha stays.
        ColourCase{"LinearSpaceConvertsColourNotAlpha", {1, 0.5f, 0, 0.5f}, 1, false, true, {255, 55, 0, 128}}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

TEST(AtlasSpritePostFill, SeesWhereItsVerticesBeganInListsThatHoldOthers) {
  testing::UiScene scene;
  auto sprite = scene.Object("Sprite")->AddComponent<AtlasSprite>();
  sprite->SetAtlas(testing::WidgetsAtlas());
  sprite->SetSpriteName("frame");
  sprite->SetDrawType(SpriteDrawType::Sliced);
  std::vector<int> offsets;
  std::vector<std::size_t> sizes;
  sprite->onPostFill = [&](Widget& widget, int offset, std::vector<Vector3>& verts, std::vector<Vector2>&,
                           std::vector<Rgba8>& cols) {
    EXPECT_EQ(&widget, sprite.Get());
    offsets.push_back(offset);
    sizes.push_back(verts.size());
    // A callback may rework the vertices it was given.
    for (std::size_t i = static_cast<std::size_t>(offset); i < cols.size(); ++i) cols[i] = {1, 2, 3, 4};
  };
  std::vector<Vector3> verts(12);
  std::vector<Vector2> uvs(12);
  std::vector<Rgba8> cols(12, Rgba8{9, 9, 9, 9});
  sprite->OnFill(verts, uvs, cols);
  EXPECT_EQ(offsets, std::vector<int>{12});
  EXPECT_EQ(sizes, std::vector<std::size_t>{12 + 36});
  EXPECT_EQ(cols[11], (Rgba8{9, 9, 9, 9}));
  EXPECT_EQ(cols[12], (Rgba8{1, 2, 3, 4}));

  const WidgetGeometry& own = sprite->UpdatedGeometry();
  EXPECT_EQ(offsets.back(), 0);
  EXPECT_EQ(own.cols.front(), (Rgba8{1, 2, 3, 4}));
}

TEST(AtlasSpritePostFill, NotCalledWithoutATexture) {
  testing::UiScene scene;
  auto sprite = scene.Object("Sprite")->AddComponent<AtlasSprite>();
  bool called = false;
  sprite->onPostFill = [&](Widget&, int, auto&, auto&, auto&) { called = true; };
  EXPECT_EQ(sprite->UpdatedGeometry().verts.size(), 0u);
  EXPECT_FALSE(called);
}

TEST(AtlasSpriteDirtyMark, RefillsOnlyAfterAChangeThatAltersGeometry) {
  testing::UiScene scene;
  auto object = scene.Object("Bar");
  auto sprite = object->AddComponent<AtlasSprite>();
  sprite->SetAtlas(testing::WidgetsAtlas());
  sprite->SetSpriteName("bar");
  sprite->SetDrawType(SpriteDrawType::Filled);
  int fills = 0;
  sprite->onPostFill = [&](Widget&, int, auto&, auto&, auto&) { ++fills; };
  sprite->UpdatedGeometry();
  object->SetLocalPosition({40, 10, 0});  // the panel moves geometry; no refill
  sprite->SetFillAmount(1);               // unchanged value
  sprite->UpdatedGeometry();
  EXPECT_EQ(fills, 1);
  sprite->SetFillAmount(0.5f);
  EXPECT_TRUE(sprite->IsDirty());
  sprite->UpdatedGeometry();
  EXPECT_EQ(fills, 2);
  EXPECT_FALSE(sprite->IsDirty());
}

TEST(AtlasSpriteRecord, IsCachedUntilTheNameChangesAndSizesPixelPerfect) {
  testing::UiScene scene;
  auto sprite = scene.Object("Sprite")->AddComponent<AtlasSprite>();
  EXPECT_EQ(sprite->GetSpriteRecord(), nullptr);
  sprite->SetAtlas(testing::WidgetsAtlas());
  sprite->SetSpriteName("bar");
  const SpriteRecord* bar = sprite->GetSpriteRecord();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->width, 32);
  sprite->SetPixelSize(1.5f);
  sprite->MakePixelPerfect();
  EXPECT_EQ(sprite->Width(), 48);
  EXPECT_EQ(sprite->Height(), 12);
  sprite->SetSpriteName("frame");
  ASSERT_NE(sprite->GetSpriteRecord(), nullptr);
  EXPECT_EQ(sprite->GetSpriteRecord()->borderLeft, 6);
}

}  // namespace
}  // namespace engine
