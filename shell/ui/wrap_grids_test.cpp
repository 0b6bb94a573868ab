#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/atlas_sprite.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/scroll_area.h"
#include "engine/ui/ui_test_support.h"
#include "engine/ui/widget_panel.h"
#include "shell/ui/wrap_grid.h"
#include "shell/ui/wrap_horizontal_grid.h"
#include "shell/ui/wrap_vertical_grid.h"

namespace {

using engine::ObjectRef;
using engine::ScrollMovement;
using engine::Vector2;
using engine::Vector3;

// A 640x960 screen (local (x, y) under the root is frame pixel
// (320 + x, 480 - y)) with a scroll list: the panel "List" clips 480x480
// around its centre (view -240..240 on both axes) and carries the scroll
// view; "Grid" sits under it with `items` children "Item<k>", each a 100x100
// sprite so the pointer can press them and the scroll view sees their bounds.
struct GridScene {
  explicit GridScene(int items, Vector3 gridPosition) {
    list = scene.Object("List");
    panel = list->AddComponent<engine::WidgetPanel>().Get();
    panel->SetDepth(1);
    panel->SetClipping(engine::PanelClipping::Rectangle);
    panel->SetClipRegion({0, 0}, {480, 480});
    scroll = list->AddComponent<engine::ScrollArea>().Get();
    grid = scene.Object("Grid", gridPosition.x, gridPosition.y, list.Get());
    for (int k = 0; k < items; ++k) AddItem("Item" + std::to_string(k));
    input = scene.camera->Owner().AddComponent<engine::PointerInput>().Get();
  }

  ObjectRef AddItem(const std::string& name, Vector3 position = {}) {
    auto item = scene.Object(name, position.x, position.y, grid.Get());
    auto sprite = item->AddComponent<engine::AtlasSprite>();
    sprite->SetAtlas(atlas);
    sprite->SetSpriteName("frame");
    sprite->SetDrawType(engine::SpriteDrawType::Sliced);
    sprite->SetSize(100, 100);
    return item;
  }
  ObjectRef Item(int k) const { return grid->FindChild("Item" + std::to_string(k)); }
  float ListY() const { return list->LocalPosition().y; }
  float ListX() const { return list->LocalPosition().x; }
  // One frame: the finger moves by `dy` frame pixels (negative: up).
  void DragFrame(float& fingerY, float dy) {
    fingerY += dy;
    input->Move({380, fingerY});
    scene.driver.Step(1.0 / 60);
  }

  engine::testing::UiScene scene{640, 960};
  std::shared_ptr<const engine::TextureAtlas> atlas = engine::testing::WidgetsAtlas();
  ObjectRef list;
  engine::WidgetPanel* panel = nullptr;
  engine::ScrollArea* scroll = nullptr;
  ObjectRef grid;
  engine::PointerInput* input = nullptr;
};

struct ItemReport {
  int wrapIndex;
  int realIndex;
  float listY;
  friend bool operator==(const ItemReport&, const ItemReport&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ItemReport& r) {
    return out << "{" << r.wrapIndex << " -> " << r.realIndex << " at " << r.listY << "}";
  }
};

// The vertical grid's pool of 28 items (7 rows of 4, 120 apart) sits with
// its top row's tops on the view's top: grid at (-180, 190), so row r is at
// list y 190 - 120 r. The pool is 840 tall (half extent 420) and the view
// centre in the grid's space is -190 - listY: row r moves down once
// -120 r + 190 + listY > 420.
struct VerticalGridScene : GridScene {
  explicit VerticalGridScene(int items = 28, int maxRow = 20) : GridScene(items, {-180, 190, 0}) {
    wrap = grid->AddComponent<WrapVerticalGrid>().Get();
    wrap->MaxRow = maxRow;
    wrap->onUpdateItem = [this](ObjectRef go, int wrapIndex, int realIndex) {
      EXPECT_EQ(go, Item(wrapIndex));
      reports.push_back({wrapIndex, realIndex, ListY()});
    };
    scene.driver.Step(1.0 / 60);  // the grid's first run
  }
  std::vector<ItemReport> Row(int wrapRow, int realRow, float listY) const {
    std::vector<ItemReport> row;
    for (int j = 0; j < 4; ++j) row.push_back({wrapRow * 4 + j, realRow * 4 + j, listY});
    return row;
  }

  WrapVerticalGrid* wrap = nullptr;
  std::vector<ItemReport> reports;
};

TEST(WrapVerticalGridTest, FieldsStartAtTheirDefaults) {
  WrapVerticalGrid grid;
  EXPECT_EQ(grid.CellWidth, 120);
  EXPECT_EQ(grid.CellHeight, 120);
  EXPECT_EQ(grid.ColumnLimit, 4);
  EXPECT_EQ(grid.NeedRow, 7);
  EXPECT_EQ(grid.MaxRow, 0);
  EXPECT_FALSE(grid.onUpdateItem);
  EXPECT_EQ(grid.NeedCellCount(), 28);
  EXPECT_FALSE(grid.IsFull());
  WrapHorizontalGrid horizontal;
  EXPECT_EQ(horizontal.RowLimit, 4);
  EXPECT_EQ(horizontal.NeedColumn, 7);
  EXPECT_EQ(horizontal.MaxColumn, 0);
  EXPECT_EQ(horizontal.NeedCellCount(), 28);
}

TEST(WrapVerticalGridTest, FirstRunLaysThePoolOutInRowsAndTakesTheClipMoveHandler) {
  VerticalGridScene grid;
  EXPECT_TRUE(grid.wrap->IsFull());
  EXPECT_EQ(grid.wrap->ScrollViewSize(), (Vector2{480, 480}));
  for (int k = 0; k < 28; ++k) {
    EXPECT_EQ(grid.Item(k)->LocalPosition(), (Vector3{120.0f * static_cast<float>(k % 4), -120.0f * (k / 4), 0}))
        << "item " << k;
  }
  EXPECT_TRUE(grid.reports.empty());
  ASSERT_TRUE(grid.panel->onClipMove);
}

TEST(WrapVerticalGridTest, RowsRecycleAtHalfThePoolFromTheViewCentreWhileDragged) {
  VerticalGridScene grid;
  float finger = 410;  // on Item6 (row 1, column 2)
  grid.input->Press({380, finger});
  // Up by 10 pixels a frame to list y 600, then back down to 0.
  for (int frame = 0; frame < 60; ++frame) grid.DragFrame(finger, -10);
  ASSERT_EQ(grid.ListY(), 600);
  std::vector<ItemReport> expected;
  for (auto [row, at] : {std::pair{0, 240.0f}, {1, 360.0f}, {2, 480.0f}, {3, 600.0f}}) {
    // Row r has moved by 840 to data row r + 7 in the first frame past
    // 420 - 190 + 120 r, and not before.
    auto moved = grid.Row(row, row + 7, at);
    expected.insert(expected.end(), moved.begin(), moved.end());
  }
  EXPECT_EQ(grid.reports, expected);
  // Every row now lies within half the pool of the view centre.
  const float centre = -190 - grid.ListY();
  for (int row = 0; row < 7; ++row) {
    EXPECT_LE(std::fabs(grid.Item(row * 4)->LocalPosition().y - centre), 420) << "row " << row;
  }
  EXPECT_EQ(grid.Item(0)->LocalPosition(), (Vector3{0, -840, 0}));
  EXPECT_EQ(grid.Item(3)->LocalPosition(), (Vector3{360, -840, 0}));

  grid.reports.clear();
  for (int frame = 0; frame < 60; ++frame) grid.DragFrame(finger, 10);
  grid.input->Release({380, finger});
  ASSERT_EQ(grid.ListY(), 0);
  // Back down, each moved row returns up by 840 to its first place once it
  // lies more than 420 below the centre: row r at list y 590 - 120 r - 10.
  expected.clear();
  for (auto [row, at] : {std::pair{3, 580.0f}, {2, 460.0f}, {1, 340.0f}, {0, 220.0f}}) {
    auto moved = grid.Row(row, row, at);
    expected.insert(expected.end(), moved.begin(), moved.end());
  }
  EXPECT_EQ(grid.reports, expected);
  for (int k = 0; k < 28; ++k) {
    EXPECT_EQ(grid.Item(k)->LocalPosition(), (Vector3{120.0f * static_cast<float>(k % 4), -120.0f * (k / 4), 0}));
  }
}

TEST(WrapVerticalGridTest, MaxRowStopsRecyclingAndHoldsTheViewAtTheEndOfTheData) {
  struct Case {
    const char* name;
    int maxRow;
    bool restrictBefore;
    std::vector<int> movedToRows;  // data rows reached, in order
    bool restrictAfter;
    float settledListY;
  };
  // Dragged to list y 600 and let go. MaxRow 0 (the default) and 7 (= NeedRow)
  // never wrap and leave the flag alone; MaxRow 8 takes rows 7 and 8 and then
  // holds: row 2 would go to data row 9. The spring then settles with row 8's
  // bottom (grid y -960 - 50) on the view's bottom: list y -240 + 1010 - 190.
  const Case cases[] = {
      {"default MaxRow 0", 0, false, {}, false, -1},
      {"default MaxRow 0, flag on", 0, true, {}, true, -1},
      {"MaxRow equal to NeedRow", 7, false, {}, false, -1},
      {"MaxRow 8", 8, false, {7, 8}, true, 580},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VerticalGridScene grid(28, c.maxRow);
    grid.scroll->restrictWithinPanel = c.restrictBefore;
    float finger = 410;
    grid.input->Press({380, finger});
    for (int frame = 0; frame < 60; ++frame) grid.DragFrame(finger, -10);
    std::vector<int> rows;
    for (const ItemReport& report : grid.reports) {
      if (report.wrapIndex % 4 == 0) rows.push_back(report.realIndex / 4);
    }
    EXPECT_EQ(rows, c.movedToRows);
    EXPECT_EQ(grid.scroll->restrictWithinPanel, c.restrictAfter);
    if (c.settledListY >= 0) {
      grid.input->Release({380, finger});
      grid.scene.driver.StepFrames(240);
      EXPECT_NEAR(grid.ListY(), c.settledListY, 0.5f);
    }
  }
}

TEST(WrapVerticalGridTest, ARowThatWouldLeaveTheDataStaysAndRestrictsTheView) {
  // Before any drag, the first clip move finds row 6 (grid y -720) 530 below
  // the centre; moving it up by 840 would make it data row -1.
  VerticalGridScene grid;
  grid.scroll->restrictWithinPanel = false;
  grid.scroll->MoveRelative({0, 10});
  EXPECT_TRUE(grid.reports.empty());
  EXPECT_EQ(grid.Item(24)->LocalPosition().y, -720);
  EXPECT_TRUE(grid.scroll->restrictWithinPanel);
  // From list y 110 on, row 6 is within 420 of the centre: every row in range.
  for (int step = 0; step < 10; ++step) grid.scroll->MoveRelative({0, 10});
  EXPECT_FALSE(grid.scroll->restrictWithinPanel);
}

TEST(WrapVerticalGridTest, AShortLastRowMovesOnlyTheItemsItHas) {
  // 26 items: still 7 pool rows (ceil(26 / 4)), the last holding items 24
  // and 25. It moves down once -720 + 190 + listY > 420, to grid y -1560
  // (data row 13).
  VerticalGridScene grid(26);
  for (int step = 0; step < 96; ++step) grid.scroll->MoveRelative({0, 10});
  std::vector<ItemReport> lastRow;
  for (const ItemReport& report : grid.reports) {
    EXPECT_LT(report.wrapIndex, 26);
    if (report.wrapIndex >= 24) lastRow.push_back(report);
  }
  EXPECT_EQ(lastRow, (std::vector<ItemReport>{{24, 52, 960}, {25, 53, 960}}));
}

TEST(WrapVerticalGridTest, ThePoolsExtentComesFromItsItemsNotFromNeedRow) {
  // Row 0 (grid y 0) lies 190 + listY above the view centre. The half extent
  // is CellHeight x ceil(items / 4) x 0.5, so the row moves once that passes
  // it, by the whole pool's height; NeedRow only says how many rows are
  // looked at.
  const struct {
    int items;
    int needRow;
    float movedAtListY;  // the first list y, in steps of 10, at which row 0 moves
    int toDataRow;
  } cases[] = {
      {32, 7, 300, 8},  // 8 rows of items, half extent 480: moves by 960
      {28, 6, 240, 7},  // 7 rows of items, half extent 420: moves by 840
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " items, NeedRow " << c.needRow);
    VerticalGridScene grid(c.items);
    grid.wrap->NeedRow = c.needRow;
    for (int step = 0; step < 40 && grid.reports.empty(); ++step) grid.scroll->MoveRelative({0, 10});
    EXPECT_EQ(grid.reports, grid.Row(0, c.toDataRow, c.movedAtListY));
    EXPECT_EQ(grid.Item(0)->LocalPosition().y, -120.0f * static_cast<float>(c.toDataRow));
  }
}

TEST(WrapVerticalGridTest, SortingAgainTakesNewChildrenAndRunsNoCallbackUntilForced) {
  VerticalGridScene grid(28);
  grid.Item(5)->SetLocalPosition({999, 999, 0});
  for (int k = 28; k < 32; ++k) grid.AddItem("Item" + std::to_string(k), {-50, -50, 0});
  grid.wrap->SortBasedOnScrollMovement();
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(grid.Item(k)->LocalPosition(), (Vector3{120.0f * static_cast<float>(k % 4), -120.0f * (k / 4), 0}));
  }
  EXPECT_TRUE(grid.reports.empty());
  grid.wrap->ForceUpdateItems();
  ASSERT_EQ(grid.reports.size(), 32u);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(grid.reports[static_cast<std::size_t>(k)], (ItemReport{k, k, 0}));
}

TEST(WrapVerticalGridTest, TheDataIndexIsReadBackFromThePositionRoundedHalfToEven) {
  struct Case {
    Vector3 position;
    int realIndex;
  };
  // column = round(x / 120), row = -round(y / 120); halves go to the even side.
  const Case cases[] = {
      {{0, 0, 0}, 0},   {{360, -240, 0}, 11}, {{60, 0, 0}, 0},     {{180, 0, 0}, 2},
      {{0, -60, 0}, 0}, {{0, -180, 0}, 8},    {{119, -121, 0}, 5}, {{0, 120, 0}, -4},
  };
  VerticalGridScene grid(28);
  for (const Case& c : cases) {
    grid.reports.clear();
    grid.Item(0)->SetLocalPosition(c.position);
    grid.wrap->ForceUpdateItems();
    ASSERT_FALSE(grid.reports.empty());
    EXPECT_EQ(grid.reports[0].realIndex, c.realIndex) << c.position;
  }
}

TEST(WrapVerticalGridTest, ADestroyedGridNoLongerHandlesClipMoves) {
  VerticalGridScene grid;
  grid.scene.runtime.DestroyNow(grid.grid);
  grid.scroll->MoveRelative({0, 300});  // would have moved row 0
  EXPECT_TRUE(grid.reports.empty());
}

TEST(WrapHorizontalGridTest, ColumnsRecycleSidewaysWithTheMirroredRules) {
  // Grid at (-200, 180): column c at list x 120 c - 200, item k in column
  // k / 4, row k % 4. The view centre in grid space is x 200 - listX.
  GridScene scene(28, {-200, 180, 0});
  scene.scroll->SetMovement(ScrollMovement::Horizontal);
  scene.scroll->restrictWithinPanel = false;
  auto* wrap = scene.grid->AddComponent<WrapHorizontalGrid>().Get();
  wrap->MaxColumn = 20;
  std::vector<ItemReport> reports;
  wrap->OnItemUpdate = [&](ObjectRef, int wrapIndex, int realIndex) {
    reports.push_back({wrapIndex, realIndex, scene.ListX()});
  };
  scene.scene.driver.Step(1.0 / 60);
  for (int k = 0; k < 28; ++k) {
    EXPECT_EQ(scene.Item(k)->LocalPosition(), (Vector3{120.0f * (k / 4), -120.0f * static_cast<float>(k % 4), 0}));
  }
  // Column 6 (x 720) lies 510 right of the centre after the first move; it
  // would go to column -1, so the view is held.
  scene.scroll->MoveRelative({-10, 0});
  EXPECT_TRUE(scene.scroll->restrictWithinPanel);
  EXPECT_TRUE(reports.empty());
  // Column 0 lies more than 420 left of the centre once the content has
  // moved 230 left; it goes right by 840 to column 7: cells 7 x 4 + row.
  for (int step = 1; step < 23; ++step) scene.scroll->MoveRelative({-10, 0});
  EXPECT_EQ(reports, (std::vector<ItemReport>{{0, 28, -230}, {1, 29, -230}, {2, 30, -230}, {3, 31, -230}}));
  EXPECT_FALSE(scene.scroll->restrictWithinPanel);
  EXPECT_EQ(scene.Item(2)->LocalPosition(), (Vector3{840, -240, 0}));
  // Back to the right: column 7 is too far right and returns left to column 0.
  reports.clear();
  for (int step = 0; step < 23; ++step) scene.scroll->MoveRelative({10, 0});
  EXPECT_EQ(reports, (std::vector<ItemReport>{{0, 0, -210}, {1, 1, -210}, {2, 2, -210}, {3, 3, -210}}));
}

// WrapGrid under the same list, the grid at the list's origin: an item's
// distance is its own local y (x when horizontal), and it stays on while
// -240 - 100 < distance - listY < 240 + 100, both strict.
struct CullScene : GridScene {
  explicit CullScene(ScrollMovement movement) : GridScene(0, {0, 0, 0}) {
    scroll->SetMovement(movement);
    scroll->restrictWithinPanel = false;
    scroll->SetEffect(engine::DragEffect::None);
  }
  Kestrel::WrapGrid* Start() {
    auto* wrap = grid->AddComponent<Kestrel::WrapGrid>().Get();
    scene.driver.Step(1.0 / 60);
    return wrap;
  }
};

TEST(WrapGridTest, ChildrenAreSortedByNameAsText) {
  CullScene scene(ScrollMovement::Vertical);
  for (const char* name : {"item2", "item10", "Item3", "item1"}) scene.AddItem(name);
  Kestrel::WrapGrid* wrap = scene.Start();
  std::vector<std::string> names;
  for (const ObjectRef& child : wrap->Children()) names.push_back(child->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"item1", "item10", "item2", "Item3"}));
}

TEST(WrapGridTest, ItemsStayOnWithinTheViewAndAMarginOf100Strictly) {
  struct Case {
    ScrollMovement movement;
    Vector3 position;
    float scrolled;  // content moved along the axis before checking
    bool active;
  };
  const Case cases[] = {
      {ScrollMovement::Vertical, {0, 339, 0}, 0, true},
      {ScrollMovement::Vertical, {0, 340, 0}, 0, false},
      {ScrollMovement::Vertical, {0, -339, 0}, 0, true},
      {ScrollMovement::Vertical, {0, -340, 0}, 0, false},
      {ScrollMovement::Vertical, {0, 339, 0}, 10, false},  // now at 349 on screen
      {ScrollMovement::Vertical, {0, -340, 0}, 10, true},  // now at -330
      {ScrollMovement::Vertical, {900, 0, 0}, 0, true},    // x does not matter
      {ScrollMovement::Horizontal, {339, 0, 0}, 0, true},
      {ScrollMovement::Horizontal, {340, 0, 0}, 0, false},
      {ScrollMovement::Horizontal, {0, 900, 0}, 0, true},
      {ScrollMovement::Horizontal, {-345, 0, 0}, 10, true},  // now at -335
      // Free movement keeps the axis it had, y from the start.
      {ScrollMovement::Unrestricted, {0, 340, 0}, 0, false},
      {ScrollMovement::Unrestricted, {900, 0, 0}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "movement " << static_cast<int>(c.movement) << ", item at " << c.position
                                    << ", scrolled " << c.scrolled);
    CullScene scene(c.movement);
    auto item = scene.AddItem("item", c.position);
    scene.Start();
    if (c.scrolled != 0) {
      scene.scroll->MoveRelative({c.movement == ScrollMovement::Horizontal ? c.scrolled : 0,
                                  c.movement == ScrollMovement::Horizontal ? 0 : c.scrolled});
    }
    EXPECT_EQ(item->IsActive(), c.active);
  }
}

TEST(WrapGridTest, AnItemHeldByThePointerStaysOnUntilReleasedAndTheViewMovesAgain) {
  CullScene scene(ScrollMovement::Vertical);
  auto held = scene.AddItem("held", {0, 200, 0});  // frame (320, 280)
  auto beside = scene.AddItem("beside", {-150, 200, 0});
  scene.Start();
  ASSERT_TRUE(held->IsActive() && beside->IsActive());
  float finger = 280;
  scene.input->Press({320, finger});
  ASSERT_TRUE(scene.input->IsPressed(*held));
  for (int frame = 0; frame < 25; ++frame) {
    finger -= 10;
    scene.input->Move({320, finger});
    scene.scene.driver.Step(1.0 / 60);
  }
  ASSERT_EQ(scene.ListY(), 250);  // both items 450 up, past 340
  EXPECT_FALSE(beside->IsActive());
  EXPECT_TRUE(held->IsActive());
  scene.input->Release({320, finger});
  EXPECT_TRUE(held->IsActive());
  scene.scroll->MoveRelative({0, 1});
  EXPECT_FALSE(held->IsActive());
}

TEST(WrapGridTest, WithoutAScrollViewTheGridOnlyCollectsItsChildren) {
  GridScene scene(0, {0, 0, 0});
  scene.scroll->Destroy();
  scene.scene.driver.Step(1.0 / 60);
  bool earlierHandlerKept = false;
  scene.panel->onClipMove = [&](engine::WidgetPanel&) { earlierHandlerKept = true; };
  auto far = scene.AddItem("far", {0, 2000, 0});
  auto* wrap = scene.grid->AddComponent<Kestrel::WrapGrid>().Get();
  scene.scene.driver.Step(1.0 / 60);
  EXPECT_EQ(wrap->Children().size(), 1u);
  EXPECT_TRUE(far->IsActive());
  scene.panel->SetClipOffset({0, 5});
  EXPECT_TRUE(earlierHandlerKept);
  EXPECT_TRUE(far->IsActive());
}

TEST(WrapGridTest, AnItemScrolledBackIntoViewIsShownAgain) {
  CullScene scene(ScrollMovement::Vertical);
  auto item = scene.AddItem("item", {0, -300, 0});
  scene.Start();
  ASSERT_TRUE(item->IsActive());
  scene.scroll->MoveRelative({0, -50});  // at -350 on screen
  EXPECT_FALSE(item->IsActive());
  scene.scroll->MoveRelative({0, 50});
  EXPECT_TRUE(item->IsActive());
}

}  // namespace
