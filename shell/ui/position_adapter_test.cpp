#include "shell/ui/position_adapter.h"

#include <gtest/gtest.h>

#include "engine/ui/ui_test_support.h"

namespace {

using engine::Vector3;

// An 800x480 screen: world (x, y) is screen pixel (400 + x, 240 + y).
class PositionAdapterTest : public ::testing::Test {
 protected:
  PositionAdapter& Adapter(Vector3 position, bool withCamera = true) {
    auto object = scene.Object("Adapted");
    object->SetLocalPosition(position);
    auto adapter = object->AddComponent<PositionAdapter>();
    if (withCamera) adapter->RootCamera = scene.camera->Owner().GetComponent<engine::ViewCamera>();
    return *adapter;
  }
  Vector3 Screen(const PositionAdapter& adapter) const {
    return scene.camera->WorldToScreen(adapter.Owner().WorldPosition());
  }

  SafeEdgesScope edges;
  engine::testing::UiScene scene{800, 480};
};

TEST_F(PositionAdapterTest, RefreshPlacesTheObjectFromItsConstrainedEdges) {
  struct Case {
    const char* name;
    HorizontalSide horizontal;
    int horizontalDistance;
    VerticalSide vertical;
    int verticalDistance;
    float parentScale;
    Vector3 expectedScreen;
  };
  // Safe edges published as left 20, right 780, bottom 10, top 470. The
  // object starts at world (10, 20, 5), screen (410, 260).
  const Case cases[] = {
      {"no constraint", HorizontalSide::None, 50, VerticalSide::None, 40, 1, {410, 260, 5}},
      {"right", HorizontalSide::Right, 50, VerticalSide::None, 0, 1, {730, 260, 5}},
      {"left", HorizontalSide::Left, 30, VerticalSide::None, 0, 1, {50, 260, 5}},
      {"top", HorizontalSide::None, 0, VerticalSide::Top, 40, 1, {410, 430, 5}},
      {"bottom", HorizontalSide::None, 0, VerticalSide::Bottom, 25, 1, {410, 35, 5}},
      {"right and top", HorizontalSide::Right, 50, VerticalSide::Top, 40, 1, {730, 430, 5}},
      // Under a parent scaled by 2 the 50 local units are 100 pixels.
      {"right, scaled", HorizontalSide::Right, 50, VerticalSide::None, 0, 2, {680, 260 * 1.0f, 5}},
  };
  PositionAdapter::left = 20;
  PositionAdapter::right = 780;
  PositionAdapter::bottom = 10;
  PositionAdapter::top = 470;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parent = scene.Object("Parent");
    parent->SetLocalScale({c.parentScale, c.parentScale, 1});
    auto adapter = scene.runtime.CreateObject("Adapted", parent.Get())->AddComponent<PositionAdapter>();
    adapter->Owner().SetWorldPosition({10, 20, 5});
    adapter->RootCamera = scene.camera->Owner().GetComponent<engine::ViewCamera>();
    adapter->HorizontalConstraint = c.horizontal;
    adapter->HorizontalDistance = c.horizontalDistance;
    adapter->VerticalConstraint = c.vertical;
    adapter->VerticalDistance = c.verticalDistance;
    adapter->RefreshPosition();
    EXPECT_TRUE(adapter->IsInitialized());
    const Vector3 screen = scene.camera->WorldToScreen(adapter->Owner().WorldPosition());
    EXPECT_FLOAT_EQ(screen.x, c.expectedScreen.x);
    EXPECT_FLOAT_EQ(screen.y, c.expectedScreen.y);
    EXPECT_FLOAT_EQ(adapter->Owner().WorldPosition().z, 5);
  }
}

TEST_F(PositionAdapterTest, ARightEdgeLeftAtZeroPutsTheObjectLeftOfTheScreen) {
  PositionAdapter& adapter = Adapter({10, 20, 0});
  adapter.SetHorizontalConstraint(HorizontalSide::Right, 50);
  EXPECT_FLOAT_EQ(Screen(adapter).x, -50);
}

TEST_F(PositionAdapterTest, WithoutACameraNothingMovesAndNothingIsRecorded) {
  PositionAdapter& adapter = Adapter({10, 20, 0}, false);
  adapter.SetHorizontalConstraint(HorizontalSide::Left, 30);
  EXPECT_EQ(adapter.Owner().WorldPosition(), (Vector3{10, 20, 0}));
  EXPECT_FALSE(adapter.IsInitialized());
}

TEST_F(PositionAdapterTest, ARotationKeepsEachObjectsDistanceFromItsEdges) {
  PositionAdapter::right = 800;
  PositionAdapter::top = 480;
  PositionAdapter& corner = Adapter({0, 0, 3});
  corner.SetHorizontalConstraint(HorizontalSide::Right, 50);
  corner.SetVerticalConstraint(VerticalSide::Top, 40);
  ASSERT_EQ(Screen(corner), (Vector3{750, 440, 3}));
  PositionAdapter& lowerLeft = Adapter({-300, -180, 0});  // screen (100, 60)
  lowerLeft.HorizontalConstraint = HorizontalSide::Left;
  lowerLeft.VerticalConstraint = VerticalSide::Bottom;
  lowerLeft.HorizontalDistance = 30;
  lowerLeft.VerticalDistance = 20;
  lowerLeft.RefreshPosition();  // left and bottom edges at 0: screen (30, 20)
  PositionAdapter& free = Adapter({25, 35, 0});
  free.RefreshPosition();
  // Setting the vertical side after the horizontal one records again, so
  // the top distance is kept too. A later refresh with another distance and
  // the same sides moves the object but keeps the distances recorded.
  corner.HorizontalDistance = 70;
  corner.RefreshPosition();
  ASSERT_EQ(Screen(corner).x, 730);

  struct Step {
    int width, height;
    Vector3 corner, lowerLeft;
  };
  // 50 from the right and 40 from the top as first recorded; (30, 20) from
  // the lower left; the free object stays where it is in the world.
  const Step steps[] = {
      {480, 800, {430, 760, 3}, {30, 20, 0}},
      {800, 480, {750, 440, 3}, {30, 20, 0}},
      {1280, 720, {1230, 680, 3}, {30, 20, 0}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.width << "x" << step.height);
    scene.camera->SetScreenSize(step.width, step.height);
    scene.driver.Step(1.0 / 60);
    EXPECT_EQ(Screen(corner), step.corner);
    EXPECT_EQ(Screen(lowerLeft), step.lowerLeft);
    EXPECT_EQ(free.Owner().WorldPosition(), (Vector3{25, 35, 0}));
    EXPECT_EQ(ScreenAdapter::GetSafeArea(),
              (engine::Rect{0, 0, static_cast<float>(step.width), static_cast<float>(step.height)}));
  }
  // Unchanged pixels: nothing is restored, so a moved object stays moved.
  corner.Owner().SetWorldPosition({0, 0, 3});
  scene.driver.Step(1.0 / 60);
  EXPECT_EQ(corner.Owner().WorldPosition(), (Vector3{0, 0, 3}));
}

TEST_F(PositionAdapterTest, RefreshAllReachesAdaptersBelowARootInactiveOnesWhenAsked) {
  PositionAdapter::left = 0;
  auto root = scene.Object("Root");
  auto active = scene.runtime.CreateObject("Active", root.Get())->AddComponent<PositionAdapter>();
  auto hiddenParent = scene.runtime.CreateObject("Hidden", root.Get());
  auto hidden = scene.runtime.CreateObject("Inner", hiddenParent.Get())->AddComponent<PositionAdapter>();
  hiddenParent->SetActive(false);
  for (auto* adapter : {active.Get(), hidden.Get()}) {
    adapter->RootCamera = scene.camera->Owner().GetComponent<engine::ViewCamera>();
    adapter->HorizontalConstraint = HorizontalSide::Left;
    adapter->HorizontalDistance = 10;
  }
  PositionAdapter::RefreshAllPositions(*root, false);
  EXPECT_TRUE(active->IsInitialized());
  EXPECT_FALSE(hidden->IsInitialized());
  PositionAdapter::RefreshAllPositions(*root, true);
  EXPECT_TRUE(hidden->IsInitialized());
  EXPECT_FLOAT_EQ(scene.camera->WorldToScreen(hidden->Owner().WorldPosition()).x, 10);
}

}  // namespace
