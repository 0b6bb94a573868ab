#pragma once

#include <functional>

#include "engine/runtime/handle.h"
#include "shell/ui/recycling_grid.h"

// The mirror image of WrapVerticalGrid for horizontal scrolling: the pool is
// laid out in columns of `RowLimit` items (columns grow to the right, rows
// inside a column downward), and a column that scrolled more than half the
// pool's width from the view's centre moves by the whole width to the other
// side, for column numbers 0..MaxColumn. Everything else (the pool, the
// handler it takes over, the restrict flag, when the callback runs) is as
// for the vertical grid.
//
// Threads: main thread only; the callback runs inside the clip move or
// `ForceUpdateItems`, never after the grid is destroyed.
class WrapHorizontalGrid : public RecyclingGrid {
 public:
  // The item's scene object, its position in the pool, and the data cell it
  // now shows (column x RowLimit + row).
  using OnUpdateItem = std::function<void(engine::ObjectRef go, int wrapIndex, int realIndex)>;

  int RowLimit = 4;  // at least 1
  int NeedColumn = 7;
  int MaxColumn = 0;
  OnUpdateItem OnItemUpdate;

 protected:
  grid_lines::LineAxis Lines() const override { return {false, CellWidth, RowLimit, NeedColumn, MaxColumn}; }
  engine::Vector3 LayoutPosition(int index) const override;
  int RealIndexAt(engine::Vector3 position) const override;
  void Notify(engine::SceneObject& item, int index, int realIndex) override;
};
