#include "engine/ui/texture_atlas.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "engine/ui/ui_test_support.h"

namespace engine {
namespace {

std::vector<std::uint8_t> WidgetsPng() {
  std::ifstream file(testing::UiTestData("widgets.png"), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(TextureAtlas, LoadsTheTextureAndTheSpriteRecords) {
  const auto atlas = testing::WidgetsAtlas();
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->Name(), "widgets");
  EXPECT_EQ(atlas->Texture()->Width(), 64);
  EXPECT_EQ(atlas->Texture()->Height(), 32);
  EXPECT_FALSE(atlas->PremultipliedAlpha());
  const SpriteRecord* frame = atlas->Find("frame");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(*frame, (SpriteRecord{"frame", 0, 0, 24, 24, 6, 6, 6, 6}));
  EXPECT_EQ(atlas->Find("bar")->borderTop, 0);  // borders left out are 0
  EXPECT_EQ(atlas->Find("missing"), nullptr);
  // The top-left texel of "frame" is its red corner.
  EXPECT_EQ(atlas->Texture()->At(0, 0), (Rgba8{220, 40, 40, 255}));
}

struct BadAtlas {
  std::string name;
  std::string json;
  std::string error;
};
// Shown by name in the test list, not as bytes.
void PrintTo(const BadAtlas& c, std::ostream* out) {
  *out << c.name;
}

class TextureAtlasErrors : public ::testing::TestWithParam<BadAtlas> {};

TEST_P(TextureAtlasErrors, NameTheAtlasAndTheSprite) {
  auto atlas = TextureAtlas::FromBytes("common", WidgetsPng(), GetParam().json);
  ASSERT_FALSE(atlas);
  EXPECT_EQ(atlas.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextureAtlasErrors,
    ::testing::Values(BadAtlas{"NotJson", "[", "atlas common: not a JSON object"},
                      BadAtlas{"NoSprites", "{}", "atlas common: no \"sprites\" list"},
                      BadAtlas{"MissingField", R"({"sprites": [{"name": "a", "x": 0, "y": 0, "width": 4}]})",
                               "atlas common: bad sprite record {\"name\":\"a\",\"width\":4,\"x\":0,\"y\":0}: "
                               "[json.exception.out_of_range.403] key 'height' not found"},
                      BadAtlas{"OutsideTheTexture",
                               R"({"sprites": [{"name": "wide", "x": 40, "y": 0, "width": 32, "height": 8}]})",
                               "atlas common, sprite 'wide': rectangle 40,0 32x8 is not inside the 64x32 texture"},
                      BadAtlas{"BordersWiderThanTheSprite",
                               R"({"sprites": [{"name": "b", "x": 0, "y": 0, "width": 8, "height": 8, "borderLeft": 5,
                                  "borderRight": 4}]})",
                               "atlas common, sprite 'b': borders do not fit inside the sprite"}),
    [](const ::testing::TestParamInfo<BadAtlas>& info) { return info.param.name; });

TEST(TextureAtlas, UnreadableFilesAreNamed) {
  auto noJson = TextureAtlas::Load(testing::UiTestData("widgets.png"), "/no/such/atlas.json");
  ASSERT_FALSE(noJson);
  EXPECT_EQ(noJson.error(), "cannot read atlas description /no/such/atlas.json");
  auto noPng = TextureAtlas::Load("/no/such/atlas.png", testing::UiTestData("widgets.json"));
  ASSERT_FALSE(noPng);
  EXPECT_NE(noPng.error().find("/no/such/atlas.png"), std::string::npos) << noPng.error();
  auto badPng = TextureAtlas::FromBytes("common", std::vector<std::uint8_t>{1, 2, 3}, R"({"sprites": []})");
  ASSERT_FALSE(badPng);
  EXPECT_EQ(badPng.error().rfind("atlas common: ", 0), 0u) << badPng.error();
}

}  // namespace
}  // namespace engine
