#include "engine/ui/scroll_area.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/ui/pointer_input.h"
#include "engine/ui/ui_test_support.h"

namespace engine {
namespace {

constexpr double kFrame = 1.0 / 60;

// The list of ScrollList on a 320x240 screen: the view covers frame x
// 110..210, y 70..170; a frame move up by d pixels scrolls the content up by d.
class ScrollAreaTest : public ::testing::Test {
 protected:
  ScrollAreaTest() : list(scene) {
    input = scene.camera->Owner().AddComponent<PointerInput>().Get();
    list.panel->onClipMove = [this](WidgetPanel& panel) { clipOffsets.push_back(panel.ClipOffset().y); };
    scene.driver.Step(kFrame);
  }

  // Drags from the view's centre by `steps` moves of `frameDy` pixels, one frame each.
  void DragAcrossFrames(int steps, float frameDy) {
    float y = 120;
    input->Press({160, y});
    for (int i = 0; i < steps; ++i) {
      y += frameDy;
      input->Move({160, y});
      scene.driver.Step(kFrame);
    }
    input->Release({160, y});
  }

  testing::UiScene scene;
  testing::ScrollList list;
  PointerInput* input = nullptr;
  std::vector<float> clipOffsets;
};

TEST_F(ScrollAreaTest, DragMovesTheContentAndTheClipOffsetTheOtherWay) {
  input->Press({160, 120});
  input->Move({160, 60});
  EXPECT_FLOAT_EQ(list.Position(), 60);
  EXPECT_EQ(list.panel->ClipOffset(), (Vector2{0, -60}));
  EXPECT_EQ(clipOffsets, std::vector<float>{-60});
  EXPECT_FLOAT_EQ(list.items[0]->WorldPosition().y, 90);
  // The view stays where it was on screen.
  EXPECT_FLOAT_EQ(list.panel->WorldCorners()[0].y, -50);
  EXPECT_FLOAT_EQ(list.panel->WorldCorners()[2].y, 50);
  input->Release({160, 60});
  scene.driver.StepFrames(30, kFrame);
  EXPECT_FLOAT_EQ(list.Position(), 60);  // inside the content: nothing springs
}

TEST_F(ScrollAreaTest, ScrollingMovesWhatThePointerCanReach) {
  input->Press({160, 120});
  input->Move({160, 60});
  input->Release({160, 60});
  // Item0 is now at world y 70..110, above the view (which ends at y 50).
  EXPECT_FALSE(input->HitTest({160, 120 - 90}));
  // Item1 is at 30..70: its part inside the view is pressable.
  EXPECT_EQ(input->HitTest({160, 120 - 40})->Name(), "Item1");
  EXPECT_EQ(input->HitTest({160, 120 - 45}), input->HitTest({160, 120 - 40}));
}

TEST_F(ScrollAreaTest, MomentumGlidesOnDecayingThenSpringsBackFromTheEnd) {
  DragAcrossFrames(6, -10);  // 60 pixels up at 600 pixels a second
  const float released = list.Position();
  EXPECT_FLOAT_EQ(released, 60);
  EXPECT_GT(list.scroll->Velocity().y, 500);
  std::vector<float> steps;
  float last = released;
  while (!list.scroll->IsSpringing() && steps.size() < 120) {
    scene.driver.Step(kFrame);
    steps.push_back(list.Position() - last);
    last = list.Position();
  }
  ASSERT_TRUE(list.scroll->IsSpringing()) << "the glide should carry past the end of the content";
  // Gliding: every frame moves up, by less than the frame before.
  for (std::size_t i = 1; i + 1 < steps.size(); ++i) {
    EXPECT_GT(steps[i], 0);
    EXPECT_LT(steps[i], steps[i - 1]);
  }
  // The content ends at y -150, so the furthest it may rest is 100 up.
  EXPECT_GT(list.Position(), 100);
  float previous = list.Position();
  for (int frame = 0; frame < 120 && list.scroll->IsSpringing(); ++frame) {
    scene.driver.Step(kFrame);
    EXPECT_LE(list.Position(), previous);
    previous = list.Position();
  }
  EXPECT_FALSE(list.scroll->IsSpringing());
  EXPECT_FLOAT_EQ(list.Position(), 100);
  EXPECT_FLOAT_EQ(list.panel->ClipOffset().y, -100);
}

TEST_F(ScrollAreaTest, DraggedPastTheTopItFollowsAtHalfSpeedAndSpringsBack) {
  input->Press({160, 120});
  input->Move({160, 160});  // 40 down: inside until this move, so all of it
  input->Move({160, 180});  // 20 more, past the edge: half of it
  EXPECT_FLOAT_EQ(list.Position(), -50);
  input->Release({160, 180});
  EXPECT_TRUE(list.scroll->IsSpringing());
  scene.driver.Step(kFrame);
  EXPECT_GT(list.Position(), -50);
  EXPECT_LT(list.Position(), 0);
  ASSERT_TRUE(scene.driver.StepUntil([&] { return !list.scroll->IsSpringing(); }, 120, kFrame));
  EXPECT_FLOAT_EQ(list.Position(), 0);
}

TEST_F(ScrollAreaTest, UnrestrictedContentStaysWhereItWasLeft) {
  list.scroll->restrictWithinPanel = false;
  DragAcrossFrames(1, 40);
  scene.driver.StepFrames(60, kFrame);
  EXPECT_LT(list.Position(), -40);  // it even glided on
  const float rest = list.Position();
  scene.driver.StepFrames(60, kFrame);
  EXPECT_FLOAT_EQ(list.Position(), rest);
}

TEST_F(ScrollAreaTest, WithoutTheSpringTheContentStopsAtTheEdge) {
  list.scroll->SetEffect(DragEffect::None);
  input->Press({160, 120});
  input->Move({160, 160});
  EXPECT_FLOAT_EQ(list.Position(), 0);
  input->Move({160, 100});
  EXPECT_FLOAT_EQ(list.Position(), 60);
  input->Release({160, 100});
  scene.driver.StepFrames(10, kFrame);
  EXPECT_FLOAT_EQ(list.Position(), 60);
}

TEST_F(ScrollAreaTest, RestrictWithinBoundsByCodeAndAxisLock) {
  list.scroll->MoveRelative({25, -30});  // vertical: the x part is dropped
  EXPECT_EQ(list.object->LocalPosition(), (Vector3{0, -30, 0}));
  EXPECT_EQ(list.scroll->ConstraintOffset(), (Vector2{0, 30}));
  EXPECT_TRUE(list.scroll->RestrictWithinBounds(true));
  EXPECT_FLOAT_EQ(list.Position(), 0);
  EXPECT_FALSE(list.scroll->RestrictWithinBounds(true));
  EXPECT_EQ(list.scroll->Bounds(), (Rect{-50, -150, 50, 50}));
}

TEST_F(ScrollAreaTest, ContentShorterThanTheViewKeepsToItsTop) {
  for (int i = 1; i < 5; ++i) scene.runtime.DestroyNow(list.items[static_cast<std::size_t>(i)]);
  list.scroll->MoveRelative({0, 35});
  EXPECT_TRUE(list.scroll->RestrictWithinBounds(true));
  EXPECT_FLOAT_EQ(list.Position(), 0);
  list.scroll->MoveRelative({0, -35});
  EXPECT_TRUE(list.scroll->RestrictWithinBounds(true));
  EXPECT_FLOAT_EQ(list.Position(), 0);
}

TEST(ScrollAreaHorizontal, DragsAlongXOnlyAndKeepsShortContentToTheLeft) {
  testing::UiScene scene;
  auto object = scene.Object("Row");
  auto panel = object->AddComponent<WidgetPanel>();
  panel->SetClipping(PanelClipping::Rectangle);
  panel->SetClipRegion({0, 0}, {200, 50});  // view x -100 .. 100
  auto scroll = object->AddComponent<ScrollArea>();
  scroll->SetMovement(ScrollMovement::Horizontal);
  scroll->SetEffect(DragEffect::Momentum);
  auto card = scene.Object("Card", -60, 0, object.Get())->AddComponent<AtlasSprite>();
  card->SetSize(80, 40);  // x -100 .. -20: narrower than the view
  scroll->Drag({-30, 25});
  EXPECT_EQ(object->LocalPosition(), (Vector3{0, 0, 0}));  // held at the left edge, y ignored
  scroll->restrictWithinPanel = false;
  scroll->Drag({-30, 25});
  EXPECT_EQ(object->LocalPosition(), (Vector3{-30, 0, 0}));
  EXPECT_EQ(panel->ClipOffset(), (Vector2{30, 0}));
  EXPECT_EQ(scroll->ConstraintOffset(), (Vector2{30, 0}));
}

}  // namespace
}  // namespace engine
