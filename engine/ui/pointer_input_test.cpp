#include "engine/ui/pointer_input.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/runtime/runtime_test_support.h"
#include "engine/ui/click_message.h"
#include "engine/ui/pointer_listener.h"
#include "engine/ui/texture_widget.h"
#include "engine/ui/ui_test_support.h"

namespace engine {
namespace {

// A 320x240 screen: local (x, y) under the root is frame pixel (160 + x, 120 - y).
class PointerInputTest : public ::testing::Test {
 protected:
  PointerInputTest() { input = scene.camera->Owner().AddComponent<PointerInput>().Get(); }

  // A 40x40 widget at local (x, y) whose listener writes "<name>:<event>".
  ObjectRef Button(const std::string& name, float x, float y, int depth = 0, SceneObject* parent = nullptr) {
    auto object = scene.Object(name, x, y, parent);
    auto widget = object->AddComponent<TextureWidget>();
    widget->SetSize(40, 40);
    widget->SetDepth(depth);
    Listen(*object);
    return object;
  }

  void Listen(SceneObject& object) {
    auto listener = PointerListener::Get(object);
    const std::string name = object.Name();
    listener->onPress = [this, name](SceneObject&, bool pressed) {
      events.push_back(name + (pressed ? ":down" : ":up"));
    };
    listener->onClick = [this, name](SceneObject&) { events.push_back(name + ":click"); };
    listener->onLongPress = [this, name](SceneObject&) { events.push_back(name + ":long"); };
    listener->onDrag = [this, name](SceneObject&, Vector2 delta) {
      events.push_back(name + ":drag " + std::to_string(static_cast<int>(delta.x)) + "," +
                       std::to_string(static_cast<int>(delta.y)));
    };
  }

  void Frame() { scene.driver.Step(0.1); }

  testing::UiScene scene;
  PointerInput* input = nullptr;
  std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST_F(PointerInputTest, PressAndReleaseOnTheSameObjectClicks) {
  Button("OK", 0, 0);
  Frame();
  input->Press({160, 120});
  EXPECT_EQ(events, Events{"OK:down"});
  EXPECT_EQ(input->PressedObject()->Name(), "OK");
  Frame();
  input->Release({163, 118});  // within the drag threshold of the press
  EXPECT_EQ(events, (Events{"OK:down", "OK:up", "OK:click"}));
  EXPECT_FALSE(input->PressedObject());
}

TEST_F(PointerInputTest, ReleasingAwayFromTheObjectDoesNotClick) {
  Button("OK", 0, 0);
  Frame();
  input->Press({160, 120});
  input->SetDragThreshold(1000);  // the move is no drag, only the release point counts
  input->Release({300, 20});
  EXPECT_EQ(events, (Events{"OK:down", "OK:up"}));
}

TEST_F(PointerInputTest, HoldingStillForTheHoldTimeIsALongPressAndNoClick) {
  Button("OK", 0, 0);
  Frame();
  input->Press({160, 120});
  for (int frame = 0; frame < 4; ++frame) Frame();  // 0.4 s held
  EXPECT_EQ(events, Events{"OK:down"});
  Frame();  // 0.5 s
  EXPECT_EQ(events, (Events{"OK:down", "OK:long"}));
  Frame();
  input->Release({160, 120});
  EXPECT_EQ(events, (Events{"OK:down", "OK:long", "OK:up"}));
}

TEST_F(PointerInputTest, LongPressIsTimedInRealTimeNotGameTime) {
  Button("OK", 0, 0);
  scene.runtime.Clock().SetTimeScale(0);
  Frame();
  input->Press({160, 120});
  for (int frame = 0; frame < 5; ++frame) Frame();
  EXPECT_EQ(events, (Events{"OK:down", "OK:long"}));
}

TEST_F(PointerInputTest, MovingPastTheThresholdDragsInScreenPixelsAndDoesNotClick) {
  Button("OK", 0, 0);
  Frame();
  input->Press({160, 120});
  input->Move({163, 120});  // under the 8-pixel threshold
  input->Move({170, 110});
  EXPECT_TRUE(input->IsDragging());
  input->Release({170, 110});
  // Frame y grows down, screen y up: moving 10 frame pixels up is +10.
  EXPECT_EQ(events, (Events{"OK:down", "OK:drag 7,10", "OK:up"}));
}

TEST_F(PointerInputTest, EventsGoToTheNearestListenerAboveTheWidgetHit) {
  auto button = Button("Button", 0, 0);
  auto label = scene.Object("Label", 0, 0, button.Get())->AddComponent<TextureWidget>();
  label->SetSize(20, 10);
  label->SetDepth(5);
  Frame();
  EXPECT_EQ(input->HitTest({160, 120})->Name(), "Label");
  input->Press({160, 120});
  EXPECT_EQ(input->PressedObject(), button);
  EXPECT_TRUE(input->IsPressed(*button));
  EXPECT_FALSE(input->IsPressed(label->Owner()));
  input->Release({160, 120});
  EXPECT_EQ(events, (Events{"Button:down", "Button:up", "Button:click"}));
}

struct HitCase {
  std::string name;
  float x, y;  // frame pixels
  std::string expected;
};
// Shown by name in the test list, not as bytes.
void PrintTo(const HitCase& c, std::ostream* out) {
  *out << c.name;
}

class PointerHitTest : public PointerInputTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(PointerHitTest, TopmostVisibleWidgetWins) {
  // Low and High overlap on frame x 150..170; High has the greater depth.
  Button("Low", -10, 0, 1);
  Button("High", 10, 0, 2);
  // Hidden (frame x 170..210) is drawn by a panel of greater depth over
  // High, but lies mostly outside that panel's clip (frame x 200..240).
  auto clipped = scene.Object("Clipped", 60, 0);
  auto panel = clipped->AddComponent<WidgetPanel>();
  panel->SetDepth(10);
  panel->SetClipping(PanelClipping::Rectangle);
  panel->SetClipRegion({0, 0}, {40, 200});
  Button("Hidden", -30, 0, 0, clipped.Get());
  Button("Off", 0, 0, 0, scene.Object("Inactive", 100, 80).Get());
  scene.runtime.Find("UI/Inactive")->SetActive(false);
  Frame();
  const ObjectRef hit = input->HitTest({GetParam().x, GetParam().y});
  EXPECT_EQ(hit ? hit->Name() : "", GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(ClippingAndDepth, PointerHitTest,
                         ::testing::Values(HitCase{"OnlyLow", 135, 120, "Low"},
                                           HitCase{"OverlapGoesToTheGreaterDepth", 155, 120, "High"},
                                           HitCase{"ClippedPartIsNotHit", 175, 120, "High"},
                                           HitCase{"VisiblePartOfTheUpperPanelWins", 205, 120, "Hidden"},
                                           HitCase{"InactiveObjectsAreNotHit", 260, 40, ""},
                                           HitCase{"Nothing", 10, 10, ""}),
                         [](const ::testing::TestParamInfo<HitCase>& info) { return info.param.name; });

TEST_F(PointerInputTest, AnObjectDestroyedWhilePressedIsNeverTouchedAgain) {
  auto button = Button("OK", 0, 0);
  Frame();
  input->Press({160, 120});
  scene.runtime.DestroyNow(button);
  EXPECT_FALSE(input->PressedObject());
  for (int frame = 0; frame < 6; ++frame) Frame();  // past the hold time
  input->Move({180, 120});
  input->Release({180, 120});
  EXPECT_EQ(events, Events{"OK:down"});
}

TEST_F(PointerInputTest, AListenerThatDestroysItsObjectOnPressGetsNothingMore) {
  auto button = Button("OK", 0, 0);
  auto listener = PointerListener::Get(*button);
  listener->onPress = [&](SceneObject& object, bool pressed) {
    events.push_back(pressed ? "OK:down" : "OK:up");
    scene.runtime.DestroyNow(object.Ref());
  };
  Frame();
  input->Press({160, 120});
  Frame();
  input->Release({160, 120});
  EXPECT_EQ(events, Events{"OK:down"});
}

// Notes every "OnClick" and "OnShopClick" message its object's components get.
struct ClickTaker : Component {
  explicit ClickTaker(std::vector<std::string>& events) : events_(events) {
    for (const char* method : {"OnClick", "OnShopClick"}) {
      RegisterMessageHandler(method, [this, method](const ObjectRef& object) {
        events_.push_back(Owner().Name() + " " + method + " " + object->Name());
      });
    }
  }
  std::vector<std::string>& events_;
};

TEST_F(PointerInputTest, AClickIsSentByNameToTheComponentsOfTheClickedObject) {
  auto button = Button("OK", 0, 0);
  button->AddComponent<ClickTaker>(events);
  // A widget without a listener is its own click target.
  auto plain = scene.Object("Plain", 100, 0);
  plain->AddComponent<TextureWidget>()->SetSize(40, 40);
  plain->AddComponent<ClickTaker>(events);
  // A button that sends its clicks to the shop as "OnShopClick".
  auto shop = scene.Object("Shop", -100, 50);
  shop->AddComponent<ClickTaker>(events);
  auto buy = scene.Object("Buy", -100, 0);
  buy->AddComponent<TextureWidget>()->SetSize(40, 40);
  auto message = buy->AddComponent<ClickMessage>();
  message->targetPath = "UI/Shop";
  message->method = "OnShopClick";
  auto lost = scene.Object("Lost", -100, -80)->AddComponent<ClickMessage>();
  lost->targetPath = "UI/Nowhere";
  testing::LogCapture log;
  Frame();

  input->Press({160, 120});
  input->Release({160, 120});
  EXPECT_EQ(events, (Events{"OK:down", "OK:up", "OK:click", "OK OnClick OK"}));
  events.clear();
  input->Press({260, 120});
  input->Release({260, 120});
  EXPECT_TRUE(input->Click("UI/Plain"));
  EXPECT_EQ(events, (Events{"Plain OnClick Plain", "Plain OnClick Plain"}));
  events.clear();
  input->Press({60, 120});
  input->Release({60, 120});
  EXPECT_EQ(events, (Events{"Shop OnShopClick Buy"})) << "the shop's own OnClick is not called";
  EXPECT_EQ(log.Count(LogType::Warning), 0u);
  // A drag is no click.
  events.clear();
  input->Press({160, 120});
  input->Move({160, 90});
  input->Release({160, 90});
  EXPECT_EQ(events, (Events{"OK:down", "OK:drag 0,30", "OK:up"}));

  EXPECT_TRUE(input->Click("UI/Lost"));
  EXPECT_TRUE(log.Contains(LogType::Warning,
                           "the click on 'Lost' sends 'OnClick' to no one: no active scene object "
                           "at 'UI/Nowhere'"));
}

TEST_F(PointerInputTest, ClickByPathSkipsHitTesting) {
  auto hidden = Button("Behind", 0, 0, 0);
  Button("Front", 0, 0, 9);
  Frame();
  EXPECT_TRUE(input->Click("UI/Behind"));
  EXPECT_EQ(events, (Events{"Behind:down", "Behind:up", "Behind:click"}));
  EXPECT_FALSE(input->Click("UI/Missing"));
  EXPECT_EQ(PointerInput::Find(), input);
}

}  // namespace
}  // namespace engine
