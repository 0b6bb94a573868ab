/*
 * Tests the script bindings from both sides: Lua chunks act on a small UI scene, and the C++
 * components are then inspected, or the other way round. The fixture builds the scene, publishes
 * the classes and sets the globals button, label and list. Pointer events are either injected
 * through the input component or started by a script, and time passes only when a test steps the
 * frame driver. Callbacks record what they see in Lua globals, which a later chunk asserts on.
 */
#include "engine/ui/bindings/ui_bindings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/lua/object_handles.h"
#include "engine/lua/script_state.h"
#include "engine/raster/image.h"
#include "engine/runtime/runtime_test_support.h"
#include "engine/testing/test_folder.h"
#include "engine/ui/atlas_sprite.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/scroll_area.h"
#include "engine/ui/text_label.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/ui_test_support.h"

namespace engine {
namespace {

// The members are destroyed in reverse order, so the script state goes before the scene whose
// listeners may still hold script functions. The list is built from the scene, which therefore has
// to be declared first.
class UiBindingsTest : public ::testing::Test {
 protected:
  UiBindingsTest() : list(scene) {
    lua::BindEngineTypes(state.L());
    BindUiClasses(state.L());
    input = scene.camera->Owner().AddComponent<PointerInput>().Get();
    auto button = scene.Object("Button", 100, 0);  // frame (260, 120), beside the list
    auto bar = button->AddComponent<AtlasSprite>();
    bar->SetAtlas(testing::WidgetsAtlas());
    bar->SetSpriteName("bar");
    bar->SetSize(40, 20);
    bar->SetDepth(5);
    label = scene.Object("Label", 0, 100)->AddComponent<TextLabel>().Get();
    label->SetOverflow(LabelOverflow::ResizeFreely);
    Global("button", button);
    Global("label", label->Owner().Ref());
    Global("list", list.object);
    // One frame runs before each test body, so tests start from a scene that has already been
    // updated once.
    scene.driver.Step(1.0 / 60);
  }

  // Converter pushes one value and lua_setglobal pops it, so the stack ends at the height it had.
  void Global(const char* name, const ObjectRef& object) {
    lua::Converter<ObjectRef>::Push(state.L(), object);
    lua_setglobal(state.L(), name);
  }

  // Gives an empty string on success and the error message otherwise, so comparing with "" prints
  // the Lua error when a test fails. The "=" makes Lua use the chunk name as written, and messages
  // begin with "test:1:".
  std::string Run(const std::string& code) {
    auto result = state.DoString(code, "=test");
    return result ? std::string() : result.error().message;
  }

  testing::UiScene scene;
  testing::ScrollList list;
  lua::ScriptState state;
  PointerInput* input = nullptr;
  TextLabel* label = nullptr;
};

TEST_F(UiBindingsTest, ScriptsSetLabelsSpritesAndWidgetSizes) {
  ASSERT_EQ(Run(R"(
    local text = TextLabel.Get(label)
    text.text = "更新完成"
    text.fontSize = 30
    text:SetColour(1, 0, 0)
    assert(text.printedWidth > 0 and text.width == math.ceil(text.printedWidth))
    assert(text.overflow == LabelOverflow.ResizeFreely)
    local bar = AtlasSprite.Get(button)
    bar.fillAmount = 0.25
    bar.drawType = SpriteDrawType.Filled
    bar.width = 80
    bar.depth = 7
    assert(bar.spriteName == "bar" and bar.sceneObject == button)
    assert(TextLabel.Get(button) == nil)
  )"),
            "");
  // Read back from the components themselves, so a binding that merely remembered the value on the
  // script side would not pass.
  EXPECT_EQ(label->Text(), "更新完成");
  EXPECT_EQ(label->FontSize(), 30);
  // The script gave no alpha, so the label's own alpha of 1 has to remain.
  EXPECT_EQ(label->GetColour(), (Colour{1, 0, 0, 1}));
  auto bar = scene.runtime.Find("UI/Button")->GetComponent<AtlasSprite>();
  EXPECT_FLOAT_EQ(bar->FillAmount(), 0.25f);
  EXPECT_EQ(bar->DrawType(), SpriteDrawType::Filled);
  EXPECT_EQ(bar->Width(), 80);
  EXPECT_EQ(bar->Depth(), 7);
}

TEST_F(UiBindingsTest, ALabelTextPastTheLimitRaisesNamingTheLimit) {
  label->SetText("kept");
  // 10 * 1000 * 1000 is the 10000000 in the message. The size is given in bytes while the limit is
  // in characters.
  EXPECT_EQ(Run("TextLabel.Get(label).text = string.rep('a', 10 * 1000 * 1000)"),
            "test:1: TextLabel.text: label text of 10000000 bytes holds more than the limit of 32768 characters");
  // The old text shows that the refusal came before any change.
  EXPECT_EQ(label->Text(), "kept");
}

TEST_F(UiBindingsTest, ListenerCallbacksReachScriptFunctions) {
  ASSERT_EQ(Run(R"(
    events = {}
    local listener = PointerListener.Get(button)
    listener:SetPress(function(go, pressed) table.insert(events, go.name .. (pressed and ":down" or ":up")) end)
    listener:SetClick(function(go) table.insert(events, go.name .. ":click") end)
  )"),
            "");
  input->Press({260, 120});
  EXPECT_EQ(Run("assert(PointerInput.PressedObject() == button)"), "");
  input->Release({260, 120});
  EXPECT_EQ(Run("assert(PointerInput.PressedObject() == nil)"), "");
  // The release is reported before the click that it completes.
  EXPECT_EQ(
      Run(R"(assert(table.concat(events, " ") == "Button:down Button:up Button:click", table.concat(events, " ")))"),
      "");
  // One scripted click adds down, up and click to the three events already there, which makes 6.
  // The count is taken in the same chunk, so the callbacks must have run before Click returned.
  EXPECT_EQ(Run(R"(assert(PointerInput.Click("UI/Button")) assert(#events == 6))"), "");
}

TEST_F(UiBindingsTest, LongPressAndDragReachScriptFunctions) {
  ASSERT_EQ(Run(R"(
    events = {}
    local listener = PointerListener.Get(button)
    listener:SetLongPress(function(go) table.insert(events, "long " .. go.name) end)
    listener:SetDrag(function(go, dx, dy) table.insert(events, "drag " .. dx .. "," .. dy) end)
  )"),
            "");
  input->Press({260, 120});
  // 40 frames of 1/60 second are about 0.67 seconds.
  scene.driver.StepFrames(40, 1.0 / 60);  // past the hold time
  // From (260, 120) to (250, 100) is -10 across and 20 upwards. Frame coordinates grow downwards,
  // while the listener reports y up, hence "-10,20".
  input->Move({250, 100});
  input->Release({250, 100});
  EXPECT_EQ(Run(R"(assert(table.concat(events, " ") == "long Button drag -10,20", table.concat(events, " ")))"), "");
  EXPECT_EQ(Run("PointerListener.Get(button):Clear()"), "");
  input->Press({260, 120});
  scene.driver.StepFrames(40, 1.0 / 60);
  input->Release({260, 120});
  // The second hold is as long as the first, so the count would have grown if Clear had left the
  // long press callback in place.
  EXPECT_EQ(Run("assert(#events == 2)"), "");
}

TEST_F(UiBindingsTest, AnErrorInACallbackIsLoggedAndInputGoesOn) {
  ASSERT_EQ(Run(R"(
    clicks = 0
    PointerListener.Get(button):SetClick(function(go) clicks = clicks + 1 error("button handler broke") end)
  )"),
            "");
  testing::LogCapture log;
  input->Press({260, 120});
  input->Release({260, 120});
  input->Press({260, 120});
  input->Release({260, 120});
  EXPECT_TRUE(log.Contains(LogType::Error, "button handler broke"));
  // The counter rises before the error is raised, so 2 shows that the handler ran again after its
  // first failure.
  EXPECT_EQ(Run("assert(clicks == 2)"), "");
}

TEST_F(UiBindingsTest, PanelsAndScrollViewsFromScripts) {
  ASSERT_EQ(Run(R"(
    moves = 0
    local panel = WidgetPanel.Get(list)
    assert(panel.viewWidth == 100 and panel.viewHeight == 100)
    panel:SetClipMove(function(p) moves = moves + 1 lastOffset = p.clipOffsetY end)
    local scroll = ScrollArea.Get(list)
    assert(scroll.movement == ScrollMovement.Vertical and scroll.restrictWithinPanel)
    scroll:MoveRelative(0, 30)
    assert(moves == 1 and lastOffset == -30, lastOffset)
    scroll:MoveRelative(0, -60)
    assert(scroll:RestrictWithinBounds(true))
    assert(panel.clipOffsetY == 0)
    WidgetPanel.SetActiveUnderPanel(button, false)
  )"),
            "");
  // The content first goes to 30, which the panel reports as a clip offset of -30. The move by -60
  // then takes it to -30, out of bounds, and the restriction brings it back to 0.
  EXPECT_FLOAT_EQ(list.Position(), 0);
  // Find looks for active objects, so an empty result means the button was switched off.
  EXPECT_FALSE(scene.runtime.Find("UI/Button"));
}

TEST_F(UiBindingsTest, ScriptsDragAnObjectOverFramesAndTheListScrolls) {
  ASSERT_EQ(Run(R"(
    events = {}
    local listener = PointerListener.Get(button)
    listener:SetPress(function(go, pressed) table.insert(events, pressed and "down" or "up") end)
    listener:SetDrag(function(go, dx, dy) table.insert(events, "drag " .. dx .. "," .. dy) end)
    listener:SetClick(function() table.insert(events, "click") end)
    assert(PointerInput.Drag("UI/Button", 30, -12, 3))
    assert(not PointerInput.Drag("UI/Nowhere", 1, 1, 1))
  )"),
            "");
  // Pressed at once at the widget's centre; one step a frame from the next
  // frame on; the last step releases. A drag is no click.
  EXPECT_EQ(input->PressedObject(), scene.runtime.Find("UI/Button"));
  EXPECT_EQ(Run(R"(assert(table.concat(events, " ") == "down", table.concat(events, " ")))"), "");
  // The move of (30, -12) over 3 frames is split into steps of (10, -4).
  scene.driver.Step(1.0 / 60);
  EXPECT_EQ(Run(R"(assert(table.concat(events, " ") == "down drag 10,-4", table.concat(events, " ")))"), "");
  EXPECT_TRUE(input->IsDragScripted());
  scene.driver.StepFrames(2, 1.0 / 60);
  // The third step also released the button, so both the scripted drag and the press are over.
  EXPECT_FALSE(input->IsDragScripted());
  EXPECT_FALSE(input->PressedObject());
  EXPECT_EQ(Run(R"(assert(table.concat(events, " ") == "down drag 10,-4 drag 10,-4 drag 10,-4 up",
                          table.concat(events, " ")))"),
            "");

  // A drag on an item moves the scroll view above it, 10 pixels a frame.
  ASSERT_EQ(Run(R"(assert(PointerInput.Drag("UI/List/Item2", 0, 30, 3)))"), "");
  scene.driver.Step(1.0 / 60);
  // 30 pixels over 3 frames make 10 a frame. Just two of the three frames are run, so this drag is
  // still going when the next one begins.
  EXPECT_FLOAT_EQ(list.Position(), 10);
  scene.driver.Step(1.0 / 60);
  EXPECT_FLOAT_EQ(list.Position(), 20);

  // A drag of no frames moves and releases at once; one injected while
  // another runs releases the first where it is.
  ASSERT_EQ(Run(R"(events = {} assert(PointerInput.Drag("UI/Button", 0, 20, 0)))"), "");
  EXPECT_FALSE(input->PressedObject());
  // The events were reset in the chunk that started the drag, and no frame has run since, so all
  // three came from the Drag call itself.
  EXPECT_EQ(Run(R"(assert(table.concat(events, " ") == "down drag 0,20 up", table.concat(events, " ")))"), "");
}

TEST_F(UiBindingsTest, ScriptsSaveTheUiFrameAsAPng) {
  engine::testing::TestFolder folder;
  const auto file = folder / "frame.png";
  ASSERT_EQ(Run(R"(
    TextLabel.Get(label).text = "Kestrel"
    AtlasSprite.Get(button):SetColour(1, 0.5, 0)
  )"),
            "");
  // Lets a frame pass after the script's changes, before the picture is taken.
  scene.driver.Step(1.0 / 60);
  EXPECT_EQ(Run("assert(UiFrame.Capture('" + file.string() + "'))"), "");
  // The file holds what the camera shows: the frame rendered here.
  const auto saved = Image::LoadPng(file);
  ASSERT_TRUE(saved) << saved.error();
  Image expected(scene.camera->ScreenWidth(), scene.camera->ScreenHeight());
  // The size and the opaque black background have to match those of the capture, since the images
  // are compared pixel for pixel.
  RenderFrame(scene.runtime, *scene.camera, expected, Rgba8{0, 0, 0, 255});
  EXPECT_EQ(*saved, expected);
  // Two empty frames would also be equal, so one pixel of the button is checked against the
  // background.
  EXPECT_NE(saved->At(260, 120), (Rgba8{0, 0, 0, 255})) << "the button is drawn";

  // The folder does not exist, so the write fails. The script must get nil with a reason that
  // names the file, and no Lua error.
  EXPECT_EQ(Run(R"(
    local ok, reason = UiFrame.Capture(')" +
                (folder / "no" / "such" / "folder.png").string() + R"(')
    assert(ok == nil and reason:find("folder.png"), tostring(reason))
  )"),
            "");
}

TEST_F(UiBindingsTest, CallbacksOfAClosedStateAreSkipped) {
  ASSERT_EQ(Run("PointerListener.Get(button):SetClick(function() end)"), "");
  // The listener still holds the script function after this. The click below has to find it dead
  // and skip it without logging an error.
  state.Close();
  testing::LogCapture log;
  input->Press({260, 120});
  input->Release({260, 120});
  EXPECT_EQ(log.Count(LogType::Error), 0u);
}

}  // namespace
}  // namespace engine
