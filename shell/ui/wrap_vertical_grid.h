#pragma once

#include <functional>

#include "engine/runtime/handle.h"
#include "shell/ui/recycling_grid.h"

// Shows a long list inside a scroll view with a small fixed pool of items:
// the grid object's children, laid out in rows of `ColumnLimit` equal cells
// growing downward. As the view scrolls, a row whose distance from the
// centre of the visible area exceeds half the pool's height moves by the
// pool's height to the other end, and `onUpdateItem` is told which data cell
// each moved item now shows.
//
// The scroll view is the one on the nearest panel at or above the grid; the
// grid takes over that panel's clip-move handler when it first runs. Rows
// that cannot move because the data ends there (row numbers outside
// 0..MaxRow) switch the scroll view's restrict-within-panel flag on, so the
// view stops at the end of the data.
//
// Item count: keep the pool at `NeedCellCount` items (`IsFull`); children
// added later join only when `SortBasedOnScrollMovement` runs again, and
// items show data only after `ForceUpdateItems` or a scroll has moved them.
//
// Threads: main thread only. The callback runs inside the panel's clip move
// (a drag, a glide, a spring step) or inside `ForceUpdateItems`, and never
// after the grid is destroyed.
class WrapVerticalGrid : public RecyclingGrid {
 public:
  // The item's scene object, its position in the pool, and the data cell it
  // now shows (row x ColumnLimit + column; may lie past the end of the data).
  using OnUpdateItem = std::function<void(engine::ObjectRef go, int wrapIndex, int realIndex)>;

  int ColumnLimit = 4;  // at least 1
  int NeedRow = 7;
  int MaxRow = 0;  // the highest data row an item row may move to
  OnUpdateItem onUpdateItem;

 protected:
  grid_lines::LineAxis Lines() const override { return {true, CellHeight, ColumnLimit, NeedRow, MaxRow}; }
  engine::Vector3 LayoutPosition(int index) const override;
  int RealIndexAt(engine::Vector3 position) const override;
  void Notify(engine::SceneObject& item, int index, int realIndex) override;
};
