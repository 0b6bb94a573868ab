// Runs under xvfb-run (see CMakeLists.txt): a real window on a virtual
// display, with mouse input pushed through SDL.

#include "engine/ui/window/window_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ui/atlas_sprite.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/pointer_listener.h"
#include "engine/ui/ui_test_support.h"

namespace engine {
namespace {

void Push(SDL_EventType type, std::uint32_t window, int x, int y) {
  SDL_Event event{};
  event.type = type;
  if (type == SDL_MOUSEMOTION) {
    event.motion.windowID = window;
    event.motion.x = x;
    event.motion.y = y;
  } else {
    event.button.windowID = window;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = x;
    event.button.y = y;
  }
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

class WindowHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display: this test runs under xvfb-run";
  }
};

TEST_F(WindowHostTest, AClickPushedThroughTheWindowReachesTheListener) {
  // 320x240 frame in a 640x480 window: window pixels are twice frame pixels.
  testing::UiScene scene(320, 240);
  auto window = Window::Open("Kestrel UI", 640, 480);
  ASSERT_TRUE(window) << window.error();
  scene.camera->Owner().AddComponent<PointerInput>();
  auto button = scene.Object("Button", 40, 20);  // frame x 180..220, y 80..120
  auto sprite = button->AddComponent<AtlasSprite>();
  sprite->SetAtlas(testing::WidgetsAtlas());
  sprite->SetSpriteName("frame");
  sprite->SetDrawType(SpriteDrawType::Sliced);
  sprite->SetSize(40, 40);
  std::vector<std::string> events;
  auto listener = PointerListener::Get(*button);
  listener->onPress = [&](SceneObject&, bool pressed) { events.push_back(pressed ? "down" : "up"); };
  listener->onClick = [&](SceneObject& object) { events.push_back("click " + object.Name()); };

  WindowHost host(*window, scene.runtime);
  scene.driver.Step(1.0 / 60);
  ASSERT_TRUE(host.PresentFrame({30, 30, 30, 255}));
  EXPECT_EQ(host.Frame().At(180, 80), (Rgba8{220, 40, 40, 255}));  // the button's top-left corner
  host.PumpEvents();                                               // whatever the window system sent on opening
  events.clear();

  Push(SDL_MOUSEBUTTONDOWN, window->Id(), 400, 200);  // frame (200, 100)
  Push(SDL_MOUSEMOTION, window->Id(), 404, 202);
  Push(SDL_MOUSEBUTTONUP, window->Id(), 404, 202);
  host.PumpEvents();
  scene.driver.Step(1.0 / 60);
  EXPECT_EQ(events, (std::vector<std::string>{"down", "up", "click Button"}));

  // A press beside the button reaches nothing.
  events.clear();
  Push(SDL_MOUSEBUTTONDOWN, window->Id(), 100, 100);
  Push(SDL_MOUSEBUTTONUP, window->Id(), 100, 100);
  host.PumpEvents();
  EXPECT_TRUE(events.empty());

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  host.PumpEvents();
  EXPECT_TRUE(scene.runtime.QuitRequested());
}

TEST(WindowHostForwarding, OnlyTheLeftButtonPresses) {
  testing::UiScene scene(320, 240);
  auto input = scene.camera->Owner().AddComponent<PointerInput>();
  auto button = scene.Object("Button");
  button->AddComponent<AtlasSprite>()->SetSize(40, 40);
  std::vector<std::string> events;
  PointerListener::Get(*button)->onClick = [&](SceneObject&) { events.push_back("click"); };
  WindowEvent right{WindowEvent::Kind::PointerPress, 160, 120, 3, "", 0, 0};
  ForwardToPointer(right, *input);
  EXPECT_FALSE(input->PressedObject());
  WindowEvent left = right;
  left.button = 1;
  ForwardToPointer(left, *input);
  left.kind = WindowEvent::Kind::PointerRelease;
  ForwardToPointer(left, *input);
  EXPECT_EQ(events, std::vector<std::string>{"click"});
}

}  // namespace
}  // namespace engine
