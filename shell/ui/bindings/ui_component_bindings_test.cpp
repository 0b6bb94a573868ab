#include "shell/ui/bindings/ui_component_bindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/lua/object_handles.h"
#include "engine/lua/script_state.h"
#include "engine/runtime/log.h"
#include "engine/ui/bindings/ui_bindings.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/scene_description.h"
#include "engine/ui/text_label.h"
#include "engine/ui/ui_test_support.h"
#include "shell/ui/component_readers.h"
#include "shell/ui/inverse_sliced_sprite.h"
#include "shell/ui/position_adapter.h"
#include "shell/ui/small_behaviours.h"
#include "shell/ui/wrap_grid.h"
#include "shell/ui/wrap_vertical_grid.h"

namespace {

// A 640x960 screen with a list built from a description: the panel "List"
// clips 480x480 around the centre and scrolls; "Grid" (at (-180, 190), so
// its top row's tops are on the view's top) holds 28 items, each a 100x100
// sprite with a label "Label" on it.
std::string ListDescription() {
  std::string items;
  for (int k = 0; k < 28; ++k) {
    items += std::string(k == 0 ? "" : ",") + R"({"name": "Item)" + std::to_string(k) +
             R"(", "components": [{"type": "AtlasSprite", "atlas": "widgets", "sprite": "frame",
                 "drawType": "Sliced", "width": 100, "height": 100}],
               "children": [{"name": "Label", "components": [{"type": "TextLabel", "depth": 1,
                 "overflow": "ResizeFreely"}]}]})";
  }
  return R"({"name": "List", "components": [
      {"type": "WidgetPanel", "depth": 1, "clipping": "Rectangle", "clipSize": [480, 480]},
      {"type": "ScrollArea"}],
    "children": [{"name": "Grid", "position": [-180, 190],
      "components": [{"type": "WrapVerticalGrid", "maxRow": 20}],
      "children": [)" +
         items + "]}]}";
}

class UiComponentBindingsTest : public ::testing::Test {
 protected:
  UiComponentBindingsTest() {
    engine::lua::BindEngineTypes(state.L());
    engine::BindUiClasses(state.L());
    Kestrel::BindUiComponentClasses(state.L());
    engine::SceneDescriptionReader reader;
    Kestrel::RegisterUiComponents(reader);
    engine::SceneAssets assets;
    assets.atlas = [atlas = engine::testing::WidgetsAtlas()](std::string_view) { return atlas; };
    auto built = reader.Build(scene.runtime, ListDescription(), assets, scene.root.Get());
    EXPECT_TRUE(built) << (built ? "" : built.error());
    if (built) list = *built;
    input = scene.camera->Owner().AddComponent<engine::PointerInput>().Get();
    SetGlobal("gridObject", list->FindChild("Grid"));
    SetGlobal("listObject", list);
    scene.driver.Step(1.0 / 60);
  }

  void SetGlobal(const char* name, const engine::ObjectRef& object) {
    engine::lua::Converter<engine::ObjectRef>::Push(state.L(), object);
    lua_setglobal(state.L(), name);
  }
  std::string Run(const std::string& code) {
    auto result = state.DoString(code, "=test");
    return result ? std::string() : result.error().message;
  }
  std::string LabelOf(int k) const {
    return list->FindChild("Grid/Item" + std::to_string(k) + "/Label")->GetComponent<engine::TextLabel>()->Text();
  }

  engine::LogStateScope logScope;
  SafeEdgesScope edges;
  engine::testing::UiScene scene{640, 960};
  engine::lua::ScriptState state;
  engine::ObjectRef list;
  engine::PointerInput* input = nullptr;
};

TEST_F(UiComponentBindingsTest, AListFilledFromLuaFollowsADraggedScrollView) {
  ASSERT_EQ(Run(R"(
    local grid = WrapVerticalGrid.Get(gridObject)
    assert(grid.NeedCellCount == 28 and grid.IsFull and grid.MaxRow == 20)
    assert(grid.ScrollViewSize.x == 480 and grid.ScrollViewSize.y == 480)
    entries = {}
    for i = 0, 83 do entries[i] = "Entry " .. i end
    shown = {}
    local function show(go, wrapIndex, realIndex)
      shown[wrapIndex] = realIndex
      TextLabel.Get(go:FindChild("Label")).text = entries[realIndex] or ""
    end
    grid.onUpdateItem = WrapVerticalGrid.OnUpdateItem(show)
    assert(grid.onUpdateItem == show)
    grid:ForceUpdateItems()
  )"),
            "");
  for (int k = 0; k < 28; ++k) ASSERT_EQ(LabelOf(k), "Entry " + std::to_string(k));

  // A finger on Item6 drags the content up by 600 pixels, 10 a frame: rows
  // 0 to 3 move down past the pool and show data rows 7 to 10.
  float finger = 410;
  input->Press({380, finger});
  for (int frame = 0; frame < 60; ++frame) {
    finger -= 10;
    input->Move({380, finger});
    scene.driver.Step(1.0 / 60);
  }
  input->Release({380, finger});
  ASSERT_EQ(list->LocalPosition().y, 600);
  EXPECT_EQ(Run(R"(
    for k = 0, 15 do assert(shown[k] == k + 28, "item " .. k .. " shows " .. tostring(shown[k])) end
    for k = 16, 27 do assert(shown[k] == k, "item " .. k .. " shows " .. tostring(shown[k])) end
  )"),
            "");
  EXPECT_EQ(LabelOf(0), "Entry 28");
  EXPECT_EQ(LabelOf(15), "Entry 43");
  EXPECT_EQ(LabelOf(16), "Entry 16");

  EXPECT_EQ(Run("WrapVerticalGrid.Get(gridObject).onUpdateItem = nil"), "");
  EXPECT_FALSE(list->FindChild("Grid")->GetComponent<WrapVerticalGrid>()->onUpdateItem);
}

TEST_F(UiComponentBindingsTest, AFailingCallbackIsLoggedAndTheGridGoesOn) {
  std::vector<std::string> errors;
  auto subscription = engine::Log::OnMainThread([&](const engine::LogEntry& entry) {
    if (entry.type == engine::LogType::Error) errors.push_back(entry.message);
  });
  ASSERT_EQ(Run(R"(
    calls = 0
    local grid = WrapVerticalGrid.Get(gridObject)
    grid.onUpdateItem = function(go, wrapIndex) calls = calls + 1 error("no entry " .. wrapIndex) end
    grid:ForceUpdateItems()
  )"),
            "");
  scene.driver.Step(1.0 / 60);
  EXPECT_EQ(Run("assert(calls == 28, calls)"), "");
  ASSERT_EQ(errors.size(), 28u);
  EXPECT_NE(errors[0].find("no entry 0"), std::string::npos) << errors[0];
}

TEST_F(UiComponentBindingsTest, ScriptsReachTheOtherComponents) {
  auto holder = scene.Object("Holder");
  auto sprite = holder->AddComponent<InverseSlicedSprite>();
  sprite->SetAtlas(engine::testing::WidgetsAtlas());
  sprite->SetSpriteName("frame");
  sprite->SetDrawType(engine::SpriteDrawType::Sliced);
  auto adapter = holder->AddComponent<PositionAdapter>();
  holder->AddComponent<ResultEffect>();
  scene.Object("Culled", 0, 0, list.Get())->AddComponent<Kestrel::WrapGrid>();
  SetGlobal("holder", holder);
  SetGlobal("camera", scene.camera->Owner().Ref());
  SetGlobal("culled", list->FindChild("Culled"));
  EXPECT_EQ(Run(R"(
    local sprite = InverseSlicedSprite.Get(holder)
    assert(sprite.FillWidth == 12 and sprite.FillHeight == 12)
    sprite.width = 64
    assert(sprite:OnFill() == 36)

    PositionAdapter.right = 600
    local adapter = PositionAdapter.Get(holder)
    assert(adapter.RootCamera == nil)
    adapter.RootCamera = ViewCamera.Get(camera)
    assert(adapter.RootCamera == ViewCamera.Main() and adapter.RootCamera.screenWidth == 640)
    adapter:SetHorizontalConstraint(HorizontalSide.Right, 40)
    assert(adapter.HorizontalConstraint == HorizontalSide.Right and adapter.HorizontalDistance == 40)
    local area = ScreenAdapter.GetSafeArea()
    assert(area.x == 0 and area.y == 0 and area.width == 640 and area.height == 960)
    assert(ScreenAdapter.new().GetSafeArea().height == 960)

    local effect = ResultEffect.Get(holder)
    effect.ChefIndex = 2
    events = {}
    effect:UpdateLevelGold()
    effect.onUpdateLevelGold = ResultEffect.OnUpdateGold(function(chef, food) table.insert(events, chef .. "/" .. food) end)
    effect.onAnimationEnd = ResultEffect.OnAnimationEnd(function() table.insert(events, "end") end)
    effect:UpdateLevelGold()
    effect:UpdateFinalGold()
    effect:AnimationEnd()
    assert(table.concat(events, " ") == "2/1 end", table.concat(events, " "))

    Kestrel.WrapGrid.Get(culled):InitGrid()
    assert(InverseSlicedSprite.Get(culled) == nil)
  )"),
            "");
  EXPECT_EQ(PositionAdapter::right, 600);
  EXPECT_FLOAT_EQ(scene.camera->WorldToScreen(holder->WorldPosition()).x, 560);
  EXPECT_EQ(sprite->Width(), 64);
  EXPECT_TRUE(adapter->IsInitialized());
}

TEST_F(UiComponentBindingsTest, TheDialogBubbleIsPutTogetherAndSizedFromScripts) {
  auto bubble = scene.Object("Bubble");
  auto background = scene.Object("BG", 0, 0, bubble.Get())->AddComponent<InverseSlicedSprite>();
  auto label = scene.Object("Text", 0, 0, bubble.Get())->AddComponent<engine::TextLabel>();
  auto arrow = scene.Object("Arrow", 7, 0, bubble.Get());
  auto item = bubble->AddComponent<ScalableDialogItem>();
  SetGlobal("bubble", bubble);
  EXPECT_EQ(Run(R"(
    local item = ScalableDialogItem.Get(bubble)
    assert(item.BG == nil and item.Text == nil and item.Arrow == nil)
    assert(item.MaxWidth == 120 and item.MinWidth == 60 and item.SizeGap.x == 10 and item.SizeGap.y == 20)
    item.BG = InverseSlicedSprite.Get(bubble:FindChild("BG"))
    item.Text = TextLabel.Get(bubble:FindChild("Text"))
    item.Arrow = bubble:FindChild("Arrow")
    item.SizeGap = Vector2.new(30, 40)
    item.MinWidth = 90
    assert(item.BG == InverseSlicedSprite.Get(bubble:FindChild("BG")) and item.Arrow.name == "Arrow")
    assert(item.Text.sceneObject.name == "Text" and item.SizeGap.y == 40)
    item:SetText("Hi")
    local ok, message = pcall(function() item.BG = item.Arrow end)
    assert(not ok and message:find("Widget or nil expected, got SceneObject"), message)
  )"),
            "");
  EXPECT_EQ(item->BG, engine::ComponentRef<engine::Widget>(background));
  EXPECT_EQ(label->Text(), "Hi");
  EXPECT_EQ(background->Width(), 90);
  EXPECT_EQ(background->Height(), label->Height() + 40);
  EXPECT_EQ(arrow->LocalPosition(), (engine::Vector3{7, -static_cast<float>(background->Height() / 2), 0}));
}

}  // namespace
