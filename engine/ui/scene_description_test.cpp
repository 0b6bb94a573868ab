#include "engine/ui/scene_description.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/runtime/layers.h"
#include "engine/runtime/runtime_test_support.h"
#include "engine/ui/atlas_sprite.h"
#include "engine/ui/click_message.h"
#include "engine/ui/pointer_listener.h"
#include "engine/ui/scroll_area.h"
#include "engine/ui/text_label.h"
#include "engine/ui/texture_widget.h"
#include "engine/ui/ui_test_support.h"

namespace engine {
namespace {

class SceneDescriptionTest : public ::testing::Test {
 protected:
  SceneDescriptionTest() {
    atlas = testing::WidgetsAtlas();
    assets.atlas = [this](std::string_view name) { return name == "widgets" ? atlas : nullptr; };
    assets.texture = [this](std::string_view name) { return name == "white" ? white : nullptr; };
  }

  Runtime runtime;
  SceneDescriptionReader reader;
  SceneAssets assets;
  std::shared_ptr<const TextureAtlas> atlas;
  std::shared_ptr<const Image> white = std::make_shared<const Image>(4, 4, Rgba8{255, 255, 255, 255});
};

constexpr const char* kLaunchPanel = R"({
  "name": "LogoPage", "layer": "UI",
  "components": [{"type": "DesignRoot", "designWidth": 1280, "designHeight": 720, "fitWidth": true},
                 {"type": "WidgetPanel", "depth": 2}],
  "children": [
    {"name": "Panel", "position": [0, -200], "children": [
      {"name": "ProgressBarBG", "active": false,
       "components": [{"type": "AtlasSprite", "atlas": "widgets", "sprite": "frame", "drawType": "Sliced",
                       "width": 600, "height": 30, "colour": "#80ff00ff"}],
       "children": [{"name": "Bar", "position": [-290, 0, 0], "scale": [2, 2],
                     "components": [{"type": "AtlasSprite", "atlas": "widgets", "sprite": "bar",
                                     "drawType": "Filled", "fillAmount": 0.25, "pivot": "Left",
                                     "width": 290, "height": 10, "depth": 1}]}]},
      {"name": "Progress", "position": [0, 40],
       "components": [{"type": "TextLabel", "text": "获取游戏网关服", "fontSize": 24,
                       "overflow": "ResizeFreely", "alignment": "Center", "colour": [1, 1, 1, 0.5]}]},
      {"name": "List", "components": [
         {"type": "WidgetPanel", "clipping": "Rectangle", "clipSize": [200, 100], "depth": 3},
         {"type": "ScrollArea", "movement": "Horizontal", "effect": "Momentum", "restrictWithinPanel": false}]},
      {"name": "Background", "components": [{"type": "TextureWidget", "texture": "white", "pixelPerfect": true},
                                            {"type": "PointerListener"}]},
      {"name": "Close", "components": [{"type": "ClickMessage", "target": "LogoPage", "method": "OnClose"}]}
    ]}
  ]
})";

TEST_F(SceneDescriptionTest, BuildsTheTreeWithTransformsFlagsLayersAndComponents) {
  auto built = reader.Build(runtime, kLaunchPanel, assets);
  ASSERT_TRUE(built) << built.error();
  const ObjectRef page = *built;
  EXPECT_EQ(page->Name(), "LogoPage");
  EXPECT_EQ(page->Layer(), *LayerByName("UI"));
  EXPECT_TRUE(page->GetComponent<DesignRoot>()->FitWidth());

  auto background = page->FindChild("Panel/ProgressBarBG");  // inactive, so not found by Runtime::Find
  ASSERT_TRUE(background);
  EXPECT_FALSE(background->IsActive());
  auto frame = background->GetComponent<AtlasSprite>();
  EXPECT_EQ(frame->DrawType(), SpriteDrawType::Sliced);
  EXPECT_EQ(frame->Width(), 600);
  EXPECT_EQ(ToRgba8(frame->GetColour()), (Rgba8{128, 255, 0, 255}));

  auto bar = page->FindChild("Panel/ProgressBarBG/Bar");
  EXPECT_EQ(bar->LocalPosition(), (Vector3{-290, 0, 0}));
  EXPECT_EQ(bar->LocalScale(), (Vector3{2, 2, 1}));
  auto fill = bar->GetComponent<AtlasSprite>();
  EXPECT_EQ(fill->Atlas(), atlas);
  EXPECT_FLOAT_EQ(fill->FillAmount(), 0.25f);
  EXPECT_EQ(fill->GetPivot(), Pivot::Left);
  EXPECT_EQ(fill->Depth(), 1);

  auto label = runtime.Find("LogoPage/Panel/Progress")->GetComponent<TextLabel>();
  EXPECT_EQ(label->Text(), "获取游戏网关服");
  EXPECT_EQ(label->Overflow(), LabelOverflow::ResizeFreely);
  EXPECT_EQ(label->Alignment(), TextAlignment::Center);
  EXPECT_GT(label->Width(), 24 * 6);  // laid out with every setting in place
  EXPECT_FLOAT_EQ(label->Alpha(), 0.5f);

  auto list = runtime.Find("LogoPage/Panel/List");
  EXPECT_EQ(list->GetComponent<WidgetPanel>()->Clipping(), PanelClipping::Rectangle);
  EXPECT_EQ(list->GetComponent<WidgetPanel>()->ClipSize(), (Vector2{200, 100}));
  auto scroll = list->GetComponent<ScrollArea>();
  EXPECT_EQ(scroll->Movement(), ScrollMovement::Horizontal);
  EXPECT_EQ(scroll->Effect(), DragEffect::Momentum);
  EXPECT_FALSE(scroll->restrictWithinPanel);

  auto plain = runtime.Find("LogoPage/Panel/Background");
  EXPECT_EQ(plain->GetComponent<TextureWidget>()->Width(), 4);
  EXPECT_TRUE(plain->GetComponent<PointerListener>());

  auto close = runtime.Find("LogoPage/Panel/Close");
  ASSERT_TRUE(close->GetComponent<ClickMessage>());
  EXPECT_EQ(close->GetComponent<ClickMessage>()->targetPath, "LogoPage");
  EXPECT_EQ(close->GetComponent<ClickMessage>()->method, "OnClose");
  EXPECT_TRUE(close->GetComponent<PointerListener>()) << "a click target";
}

struct BadDescription {
  std::string name;
  std::string json;
  std::string error;
};
// Shown by name in the test list, not as bytes.
void PrintTo(const BadDescription& c, std::ostream* out) {
  *out << c.name;
}

class SceneDescriptionErrors : public SceneDescriptionTest, public ::testing::WithParamInterface<BadDescription> {};

TEST_P(SceneDescriptionErrors, FailWithThePathAndLeaveNothingBehind) {
  const std::size_t before = runtime.ObjectCount();
  auto built = reader.Build(runtime, GetParam().json, assets);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), GetParam().error);
  EXPECT_EQ(runtime.ObjectCount(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SceneDescriptionErrors,
    ::testing::Values(
        BadDescription{"NotJson", "{", "scene description: not valid JSON"},
        BadDescription{"NoName", R"({"children": []})", "scene description: an object without a \"name\""},
        BadDescription{"UnknownObjectProperty", R"({"name": "A", "postion": [0, 0]})",
                       "A: unknown object property 'postion'"},
        BadDescription{"UnknownLayer", R"({"name": "A", "layer": "Water"})", "A: unknown layer \"Water\""},
        BadDescription{"BadPosition", R"({"name": "A", "children": [{"name": "B", "position": [1]}]})",
                       "A/B: 'position' must be [x, y] or [x, y, z], not [1]"},
        BadDescription{"UnknownComponent", R"({"name": "A", "components": [{"type": "Button"}]})",
                       "A, component 1 (Button): unknown component type"},
        BadDescription{"ClickMessageWithoutTarget", R"({"name": "A", "components": [{"type": "ClickMessage"}]})",
                       "A, component 1 (ClickMessage): 'target' is missing: the path of the object the click is sent "
                       "to"},
        BadDescription{"UnknownAtlas", R"({"name": "A", "components": [{"type": "AtlasSprite", "atlas": "common"}]})",
                       "A, component 1 (AtlasSprite): no atlas named 'common'"},
        BadDescription{"UnknownSprite",
                       R"({"name": "A", "components": [{"type": "AtlasSprite", "atlas": "widgets", "sprite": "x"}]})",
                       "A, component 1 (AtlasSprite): atlas 'widgets' has no sprite 'x'"},
        BadDescription{
            "BadChoice",
            R"({"name": "A", "components": [{"type": "TextLabel"}, {"type": "TextLabel", "overflow": "Wrap"}]})",
            "A, component 2 (TextLabel): 'overflow' is \"Wrap\", expected one of ShrinkContent, "
            "ClampContent, ResizeFreely, ResizeHeight"},
        BadDescription{"MistypedProperty",
                       R"({"name": "A", "components": [{"type": "AtlasSprite", "fillAmout": 0.5}]})",
                       "A, component 1 (AtlasSprite): unknown property 'fillAmout'"},
        BadDescription{
            "WrongValueType",
            R"({"name": "A", "children": [{"name": "B", "components": [{"type": "WidgetPanel", "depth": "2"}]}]})",
            "A/B, component 1 (WidgetPanel): 'depth' must be a whole number, not \"2\""}),
    [](const ::testing::TestParamInfo<BadDescription>& info) { return info.param.name; });

TEST_F(SceneDescriptionTest, ATemplateBuildsAFreshTreeEachTime) {
  auto panel = reader.MakeTemplate(kLaunchPanel, assets);
  ASSERT_TRUE(panel) << panel.error();
  EXPECT_EQ(panel->Name(), "LogoPage");
  auto first = panel->Instantiate(runtime);
  auto second = panel->Instantiate(runtime);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first == second);
  first->FindChild("Panel/ProgressBarBG/Bar")->GetComponent<AtlasSprite>()->SetFillAmount(1);
  EXPECT_FLOAT_EQ(second->FindChild("Panel/ProgressBarBG/Bar")->GetComponent<AtlasSprite>()->FillAmount(), 0.25f);
}

TEST_F(SceneDescriptionTest, ATemplateThatCannotBuildLogsAndGivesNothing) {
  auto broken = reader.MakeTemplate(R"({"name": "A", "components": [{"type": "Button"}]})", assets);
  ASSERT_TRUE(broken);
  testing::LogCapture log;
  EXPECT_FALSE(broken->Instantiate(runtime));
  EXPECT_TRUE(log.Contains(LogType::Error, "A, component 1 (Button): unknown component type"));
  EXPECT_FALSE(reader.MakeTemplate(R"([1, 2])", assets));
}

// Objects nested `levels` deep below the root, each the only child of the one above.
std::string NestedObjects(int levels) {
  std::string text = R"({"name": "a"})";
  for (int i = 0; i < levels; ++i) text = R"({"name": "a", "children": [)" + text + "]}";
  return text;
}

// A root with `count` children.
std::string ManyChildren(std::size_t count) {
  std::string text = R"({"name": "Root", "children": [)";
  for (std::size_t i = 0; i < count; ++i) text += std::string(i == 0 ? "" : ",") + R"({"name": "a"})";
  return text + "]}";
}

// A value nested in `levels` lists inside one component property.
std::string NestedLists(int levels) {
  return R"({"name": "a", "components": [{"type": "TextLabel", "text": )" + std::string(levels, '[') +
         std::string(levels, ']') + "}]}";
}

// The crash it guards against: a template nesting 1,000 objects overflowed
// the stack of the recursive build.
TEST_F(SceneDescriptionTest, ADescriptionPastTheLimitsFailsToParseNamingTheLimit) {
  const int deepest = SceneDescriptionReader::MAX_DEPTH;
  const std::size_t most = SceneDescriptionReader::MAX_OBJECTS;
  struct Case {
    std::string title;
    std::string text;
    std::string expected;  // empty: it builds
  };
  const std::vector<Case> cases = {
      {"objects at the deepest level allowed", NestedObjects(deepest - 1), ""},
      {"one level deeper", NestedObjects(deepest), "objects nested more than 64 levels deep (the limit)"},
      {"7,000 levels, which crashed the build", NestedObjects(7000),
       "objects nested more than 64 levels deep (the limit)"},
      {"as many objects as allowed", ManyChildren(most - 1), ""},
      {"one object more", ManyChildren(most), "more than 20000 objects (the limit)"},
      {"lists nested in a property", NestedLists(10000), "values nested more than 136 levels deep (the limit)"},
      {"a text past the size limit", std::string(SceneDescriptionReader::MAX_TEXT_SIZE + 1, ' '),
       "8388609 bytes, more than the limit of 8388608"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.title);
    const auto parsed = SceneDescriptionReader::Parse(item.text);
    auto made = reader.MakeTemplate(item.text, assets);
    auto built = reader.Build(runtime, item.text, assets);
    if (item.expected.empty()) {
      ASSERT_TRUE(parsed) << parsed.error();
      ASSERT_TRUE(made) << made.error();
      ASSERT_TRUE(built) << built.error();
      runtime.DestroyNow(*built);
      continue;
    }
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "scene description: " + item.expected);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), parsed.error());
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), parsed.error());
  }
}

TEST_F(SceneDescriptionTest, ALabelTextPastTheLimitFailsTheBuildNamingTheComponent) {
  const std::string text = R"({"name": "Notice", "components": [{"type": "TextLabel", "text": ")" +
                           std::string(TextLabel::MAX_CHARACTERS + 1, 'a') + R"("}]})";
  auto built = reader.Build(runtime, text, assets);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(),
            "Notice, component 1 (TextLabel): label text of 32769 characters is more than the limit of 32768");
}

TEST_F(SceneDescriptionTest, ADescriptionParsedElsewhereIsHeldToTheLimitsWhileItBuilds) {
  const auto deep = nlohmann::json::parse(NestedObjects(SceneDescriptionReader::MAX_DEPTH));
  auto built = reader.BuildParsed(runtime, deep, assets);
  ASSERT_FALSE(built);
  EXPECT_NE(built.error().find(": objects nested more than 64 levels deep (the limit)"), std::string::npos)
      << built.error();
  const auto wide = nlohmann::json::parse(ManyChildren(SceneDescriptionReader::MAX_OBJECTS));
  built = reader.BuildParsed(runtime, wide, assets);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "Root: more than 20000 objects (the limit)");
  EXPECT_EQ(runtime.ObjectCount(), 0u) << "the part already built stays behind";
}

TEST_F(SceneDescriptionTest, OtherSubsystemsRegisterTheirComponents) {
  class Marker : public Component {
   public:
    std::string tag;
  };
  reader.Register("Marker", [](SceneObject& object, ComponentProperties& properties) {
    object.AddComponent<Marker>()->tag = properties.String("tag").value_or("");
  });
  auto built = reader.Build(runtime, R"({"name": "A", "components": [{"type": "Marker", "tag": "x"}]})", assets);
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ((*built)->GetComponent<Marker>()->tag, "x");
}

}  // namespace
}  // namespace engine
