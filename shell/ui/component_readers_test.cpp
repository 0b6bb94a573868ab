#include "shell/ui/component_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/log.h"
#include "engine/ui/component_readers.h"
#include "engine/ui/scene_description.h"
#include "engine/ui/text_label.h"
#include "engine/ui/ui_test_support.h"
#include "shell/ui/inverse_sliced_sprite.h"
#include "shell/ui/position_adapter.h"
#include "shell/ui/small_behaviours.h"
#include "shell/ui/wrap_grid.h"
#include "shell/ui/wrap_horizontal_grid.h"
#include "shell/ui/wrap_vertical_grid.h"

namespace {

class ComponentReadersTest : public ::testing::Test {
 protected:
  ComponentReadersTest() {
    Kestrel::RegisterUiComponents(reader);
    assets.atlas = [atlas = engine::testing::WidgetsAtlas()](std::string_view name) {
      return name == "widgets" ? atlas : nullptr;
    };
  }

  engine::Outcome<engine::ObjectRef> Build(const std::string& json) {
    return reader.Build(scene.runtime, json, assets, scene.root.Get());
  }

  engine::LogStateScope logScope;
  engine::testing::UiScene scene;
  engine::SceneDescriptionReader reader;
  engine::SceneAssets assets;
};

constexpr const char* kScreen = R"({
  "name": "Screen",
  "components": [{"type": "RealTime"}, {"type": "RestartGame"}],
  "children": [
    {"name": "List", "components": [
       {"type": "WidgetPanel", "clipping": "Rectangle", "clipSize": [480, 480]},
       {"type": "ScrollArea"}],
     "children": [
       {"name": "Grid", "components": [{"type": "WrapVerticalGrid", "cellWidth": 60, "cellHeight": 40.5,
                                        "columnLimit": 3, "needRow": 9, "maxRow": 41}]},
       {"name": "Strip", "components": [{"type": "WrapHorizontalGrid", "cellWidth": 80, "cellHeight": 30,
                                         "rowLimit": 2, "needColumn": 5, "maxColumn": 12}]},
       {"name": "Culled", "components": [{"type": "WrapGrid"}]}]},
    {"name": "Badge", "components": [
       {"type": "InverseSlicedSprite", "atlas": "widgets", "sprite": "frame", "drawType": "Sliced",
        "flip": "Horizontally", "centreType": "Invisible", "width": 64, "height": 40}]},
    {"name": "Corner", "components": [
       {"type": "PositionAdapter", "horizontalConstraint": "Right", "horizontalDistance": 50,
        "verticalConstraint": "Top", "verticalDistance": 40, "rootCamera": "Camera"}]},
    {"name": "Bubble", "components": [
       {"type": "ScalableDialogItem", "background": "BG", "text": "Panel/Text", "arrow": "Arrow",
        "maxWidth": 200, "minWidth": 80, "sizeGap": [12, 24]},
       {"type": "ResultEffect", "chefIndex": 3, "foodIndex": 7}],
     "children": [
       {"name": "BG", "components": [{"type": "AtlasSprite", "atlas": "widgets", "sprite": "frame"}]},
       {"name": "Panel", "children": [{"name": "Text", "components": [{"type": "TextLabel"}]}]},
       {"name": "Arrow"}]}
  ]
})";

TEST_F(ComponentReadersTest, AScreenPlacesEveryComponentWithItsFields) {
  auto built = Build(kScreen);
  ASSERT_TRUE(built) << built.error();
  engine::SceneObject& screen = **built;
  EXPECT_TRUE(screen.GetComponent<RealTime>());
  EXPECT_TRUE(screen.GetComponent<RestartGame>());

  auto grid = screen.FindChild("List/Grid")->GetComponent<WrapVerticalGrid>();
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->CellWidth, 60);
  EXPECT_EQ(grid->CellHeight, 40.5f);
  EXPECT_EQ(grid->ColumnLimit, 3);
  EXPECT_EQ(grid->NeedRow, 9);
  EXPECT_EQ(grid->MaxRow, 41);
  auto strip = screen.FindChild("List/Strip")->GetComponent<WrapHorizontalGrid>();
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->CellWidth, 80);
  EXPECT_EQ(strip->CellHeight, 30);
  EXPECT_EQ(strip->RowLimit, 2);
  EXPECT_EQ(strip->NeedColumn, 5);
  EXPECT_EQ(strip->MaxColumn, 12);
  EXPECT_TRUE(screen.FindChild("List/Culled")->GetComponent<Kestrel::WrapGrid>());

  auto badge = screen.FindChild("Badge")->GetComponent<InverseSlicedSprite>();
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->Flip(), engine::SpriteFlip::Horizontally);
  EXPECT_EQ(badge->Centre(), engine::CentreType::Invisible);
  EXPECT_EQ(badge->UpdatedGeometry().QuadCount(), 8u);

  auto adapter = screen.FindChild("Corner")->GetComponent<PositionAdapter>();
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter->HorizontalConstraint, HorizontalSide::Right);
  EXPECT_EQ(adapter->HorizontalDistance, 50);
  EXPECT_EQ(adapter->VerticalConstraint, VerticalSide::Top);
  EXPECT_EQ(adapter->VerticalDistance, 40);
  EXPECT_EQ(adapter->RootCamera.Get(), scene.camera);

  engine::SceneObject& bubble = *screen.FindChild("Bubble");
  auto item = bubble.GetComponent<ScalableDialogItem>();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->BG.Get(), bubble.FindChild("BG")->GetComponent<engine::Widget>().Get());
  EXPECT_EQ(item->Text.Get(), bubble.FindChild("Panel/Text")->GetComponent<engine::TextLabel>().Get());
  EXPECT_EQ(item->Arrow, bubble.FindChild("Arrow"));
  EXPECT_EQ(item->MaxWidth, 200);
  EXPECT_EQ(item->MinWidth, 80);
  EXPECT_EQ(item->SizeGap, (engine::Vector2{12, 24}));
  auto effect = bubble.GetComponent<ResultEffect>();
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->ChefIndex, 3);
  EXPECT_EQ(effect->FoodIndex, 7);
}

TEST_F(ComponentReadersTest, BadPropertiesFailTheBuildNamingTheComponent) {
  struct Case {
    const char* component;
    const char* error;
  };
  const Case cases[] = {
      {R"({"type": "WrapVerticalGrid", "columnLimit": 0})",
       "Bad, component 1 (WrapVerticalGrid): 'columnLimit' is 0, must be at least 1"},
      {R"({"type": "WrapHorizontalGrid", "rowLimit": -2})",
       "Bad, component 1 (WrapHorizontalGrid): 'rowLimit' is -2, must be at least 1"},
      {R"({"type": "WrapVerticalGrid", "maxRows": 3})",
       "Bad, component 1 (WrapVerticalGrid): unknown property 'maxRows'"},
      {R"({"type": "PositionAdapter", "horizontalConstraint": "Top"})",
       "Bad, component 1 (PositionAdapter): 'horizontalConstraint' is \"Top\", expected one of None, Left, Right"},
      {R"({"type": "InverseSlicedSprite", "atlas": "widgets", "sprite": "nothing"})",
       "Bad, component 1 (InverseSlicedSprite): atlas 'widgets' has no sprite 'nothing'"},
  };
  for (const Case& c : cases) {
    auto built = Build(std::string(R"({"name": "Bad", "components": [)") + c.component + "]}");
    ASSERT_FALSE(built) << c.component;
    EXPECT_NE(built.error().find(c.error), std::string::npos) << built.error();
  }
}

TEST_F(ComponentReadersTest, APathThatFindsNothingIsLoggedAndLeavesTheFieldEmpty) {
  std::vector<std::string> errors;
  auto subscription = engine::Log::OnMainThread([&](const engine::LogEntry& entry) {
    if (entry.type == engine::LogType::Error) errors.push_back(entry.message);
  });
  auto built = Build(R"({"name": "Bubble", "components": [
      {"type": "ScalableDialogItem", "background": "Missing", "text": "Label"},
      {"type": "PositionAdapter", "rootCamera": "NoCamera"}],
    "children": [{"name": "Label"}]})");
  ASSERT_TRUE(built) << built.error();
  scene.driver.Step(1.0 / 60);
  auto item = (*built)->GetComponent<ScalableDialogItem>();
  EXPECT_FALSE(item->BG);
  EXPECT_FALSE(item->Text);
  EXPECT_FALSE((*built)->GetComponent<PositionAdapter>()->RootCamera);
  EXPECT_EQ(errors, (std::vector<std::string>{"Bubble: no object at 'Missing' for background",
                                              "Bubble: the object at 'Label' has no component for text",
                                              "Bubble: no object at 'NoCamera' for rootCamera"}));
}

}  // namespace
