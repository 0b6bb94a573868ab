#include "engine/ui/text_label.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "engine/runtime/runtime_test_support.h"
#include "engine/ui/ui_test_support.h"

namespace engine {
namespace {

const std::string kLatin = "The quick brown fox jumps over the lazy dog";
const std::string kChinese = "获取游戏网关服，正在连接服务器，请稍候";

ComponentRef<TextLabel> AddLabel(testing::UiScene& scene, const std::string& text, LabelOverflow overflow, int width,
                                 int height) {
  auto label = scene.Object("Label")->AddComponent<TextLabel>();
  label->SetOverflow(overflow);
  label->SetSize(width, height);
  label->SetFontSize(20);
  label->SetText(text);
  return label;
}

struct OverflowCase {
  std::string name;
  std::string text;
  LabelOverflow overflow;
};
// Shown by name in the test list, not as bytes.
void PrintTo(const OverflowCase& c, std::ostream* out) {
  *out << c.name;
}

class TextLabelOverflow : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(TextLabelOverflow, PrintedSizeAndWidgetSizeFollowTheMode) {
  const OverflowCase& test = GetParam();
  testing::UiScene scene;
  auto label = AddLabel(scene, test.text, test.overflow, 150, 50);
  const Vector2 printed = label->PrintedSize();
  ASSERT_GT(printed.x, 0);
  ASSERT_GT(printed.y, 0);
  const int lineHeight = static_cast<int>(
      label->Layout().lines.size() > 1 ? label->Layout().lines[1].top - label->Layout().lines[0].top : printed.y);
  switch (test.overflow) {
    case LabelOverflow::ResizeFreely:  // one line, the label as big as the text
      EXPECT_EQ(label->Layout().lines.size(), 1u);
      EXPECT_EQ(label->Width(), static_cast<int>(std::ceil(printed.x)));
      EXPECT_EQ(label->Height(), static_cast<int>(std::ceil(printed.y)));
      EXPECT_GT(label->Width(), 150);
      break;
    case LabelOverflow::ResizeHeight:  // wrapped at 150, as tall as the text
      EXPECT_EQ(label->Width(), 150);
      EXPECT_LE(printed.x, 150);
      EXPECT_GE(label->Layout().lines.size(), 3u);
      EXPECT_EQ(label->Height(), static_cast<int>(std::ceil(printed.y)));
      break;
    case LabelOverflow::ClampContent:  // wrapped at 150, cut to the lines that fit 50
      EXPECT_EQ(label->Height(), 50);
      EXPECT_TRUE(label->WasCut());
      EXPECT_LE(printed.y, 50);
      EXPECT_EQ(label->Layout().lines.size(), static_cast<std::size_t>(50 / lineHeight));
      break;
    case LabelOverflow::ShrinkContent:  // smaller type until it all fits
      EXPECT_LT(label->FinalFontSize(), 20);
      EXPECT_FALSE(label->WasCut());
      EXPECT_LE(printed.x, 150);
      EXPECT_LE(printed.y, 50);
      break;
  }
  // Every glyph quad stays within the printed block.
  for (const TextLine& line : label->Layout().lines) {
    for (const GlyphQuad& glyph : line.glyphs) EXPECT_LE(glyph.bottom, printed.y + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, TextLabelOverflow,
                         ::testing::Values(OverflowCase{"LatinShrink", kLatin, LabelOverflow::ShrinkContent},
                                           OverflowCase{"ChineseShrink", kChinese, LabelOverflow::ShrinkContent},
                                           OverflowCase{"LatinClamp", kLatin, LabelOverflow::ClampContent},
                                           OverflowCase{"ChineseClamp", kChinese, LabelOverflow::ClampContent},
                                           OverflowCase{"LatinResizeFreely", kLatin, LabelOverflow::ResizeFreely},
                                           OverflowCase{"ChineseResizeFreely", kChinese, LabelOverflow::ResizeFreely},
                                           OverflowCase{"LatinResizeHeight", kLatin, LabelOverflow::ResizeHeight},
                                           OverflowCase{"ChineseResizeHeight", kChinese, LabelOverflow::ResizeHeight}),
                         [](const ::testing::TestParamInfo<OverflowCase>& info) { return info.param.name; });

TEST(TextLabel, ShortTextShrinksNothing) {
  testing::UiScene scene;
  auto label = AddLabel(scene, "OK", LabelOverflow::ShrinkContent, 150, 50);
  EXPECT_EQ(label->FinalFontSize(), 20);
}

TEST(TextLabel, SizeIsCurrentRightAfterTheTextChangesForABubbleToFollow) {
  // A speech bubble: free growth first, then fixed width and growing height
  // once the text is wider than its limit.
  testing::UiScene scene;
  auto label = AddLabel(scene, "好的", LabelOverflow::ResizeFreely, 10, 10);
  const int shortWidth = label->Width();
  EXPECT_LT(shortWidth, 120);
  label->SetText(kChinese);
  ASSERT_GT(label->Width(), 120);
  const int oneLine = label->Height();
  label->SetOverflow(LabelOverflow::ResizeHeight);
  label->SetWidth(120);
  EXPECT_EQ(label->Width(), 120);
  EXPECT_GT(label->Height(), oneLine);
  EXPECT_LE(label->PrintedSize().x, 120);
}

TEST(TextLabel, MaximumWidthWrapsAFreelyGrowingLabel) {
  testing::UiScene scene;
  auto label = AddLabel(scene, kLatin, LabelOverflow::ResizeFreely, 10, 10);
  label->SetMaxWidth(200);
  EXPECT_LE(label->Width(), 200);
  EXPECT_GT(label->Layout().lines.size(), 1u);
}

TEST(TextLabel, GeometryIsOneQuadPerVisibleGlyphInTheAtlasTexture) {
  testing::UiScene scene;
  auto label = AddLabel(scene, "A B", LabelOverflow::ResizeFreely, 10, 10);
  label->SetColour({1, 0, 0, 1});
  const WidgetGeometry& geometry = label->UpdatedGeometry();
  EXPECT_EQ(geometry.QuadCount(), 2u);  // the space has no pixels
  EXPECT_EQ(geometry.cols.front(), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(label->MainTexture(), scene.root->GetComponent<DesignRoot>()->Text()->Atlas().Texture());
}

TEST(TextLabel, LabelsUnderOneRootShareOneGlyphTexture) {
  testing::UiScene scene;
  auto first = AddLabel(scene, "甲", LabelOverflow::ResizeFreely, 10, 10);
  auto second = AddLabel(scene, "乙", LabelOverflow::ResizeFreely, 10, 10);
  first->UpdatedGeometry();
  second->UpdatedGeometry();
  EXPECT_EQ(first->MainTexture(), second->MainTexture());
}

TEST(TextLabel, AGrownGlyphAtlasRefillsTheLabelsDrawnBeforeSoTheyBatchAgain) {
  testing::UiScene scene;
  auto first = AddLabel(scene, "甲", LabelOverflow::ResizeFreely, 10, 10);
  first->UpdatedGeometry();
  const auto before = first->MainTexture();
  // Three hundred ideographs at 40 pixels do not fit the first texture.
  std::u32string many;
  for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) many += c;
  std::string text;
  for (char32_t c : many) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  auto second = AddLabel(scene, text, LabelOverflow::ResizeFreely, 10, 10);
  second->SetFontSize(40);
  second->UpdatedGeometry();
  ASSERT_NE(second->MainTexture(), before) << "the atlas should have grown";
  EXPECT_TRUE(first->IsDirty());
  first->UpdatedGeometry();
  EXPECT_EQ(first->MainTexture(), second->MainTexture());
  EXPECT_FALSE(first->IsDirty());
}

std::string Repeated(const std::string& piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// The fault it guards against: a 10 MB text in one label took 2 GB.
TEST(TextLabel, ATextOfMoreCharactersThanTheLimitIsRefusedAndTheOldTextStays) {
  const std::size_t most = TextLabel::MAX_CHARACTERS;
  struct Case {
    std::string title;
    std::string text;
    std::string refusal;  // empty: taken
  };
  const std::vector<Case> cases = {
      {"as many letters as allowed", std::string(most, 'a'), ""},
      {"one letter more", std::string(most + 1, 'a'), "label text of 32769 characters is more than the limit of 32768"},
      {"as many three-byte characters as allowed (three times as many bytes)", Repeated("获", most), ""},
      {"one of them more", Repeated("获", most + 1), "label text of 32769 characters is more than the limit of 32768"},
      {"10 MB, which took 2 GB", std::string(10'000'000, 'a'),
       "label text of 10000000 bytes holds more than the limit of 32768 characters"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.title);
    testing::UiScene scene;
    auto label = AddLabel(scene, "before", LabelOverflow::ClampContent, 100, 20);
    const auto checked = TextLabel::CheckText(item.text);
    testing::LogCapture log;
    label->SetText(item.text);
    if (item.refusal.empty()) {
      EXPECT_TRUE(checked) << checked.error();
      EXPECT_EQ(label->Text().size(), item.text.size());
      EXPECT_EQ(log.Count(LogType::Error), 0u);
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), item.refusal);
    EXPECT_EQ(label->Text(), "before");
    EXPECT_TRUE(log.Contains(LogType::Error, "the label on Label refused a text: " + item.refusal));
  }
}

TEST(TextLabel, AMissingFontDrawsNothingAndSaysWhichFile) {
  testing::UiScene scene;
  testing::LogCapture log;
  auto label = scene.Object("Label")->AddComponent<TextLabel>();
  label->SetFontPath("/no/such/font.ttf");
  label->SetText("x");
  EXPECT_EQ(label->UpdatedGeometry().verts.size(), 0u);
  EXPECT_EQ(label->PrintedSize(), (Vector2{0, 0}));
  EXPECT_TRUE(log.Contains(LogType::Error, "cannot draw with font /no/such/font.ttf"));
}

}  // namespace
}  // namespace engine
