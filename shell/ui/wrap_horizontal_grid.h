#pragma once

#include <functional>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/handle.h"
#include "engine/ui/ui_types.h"

namespace engine {
class ScrollArea;
class WidgetPanel;
}  // namespace engine
namespace grid_lines {
struct ClipMoveAccess;
}  // namespace grid_lines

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
class WrapHorizontalGrid : public engine::Component {
 public:
  // The item's scene object, its position in the pool, and the data cell it
  // now shows (column x RowLimit + row).
  using OnUpdateItem = std::function<void(engine::ObjectRef go, int wrapIndex, int realIndex)>;

  float CellWidth = 120;
  float CellHeight = 120;
  int RowLimit = 4;  // at least 1
  int NeedColumn = 7;
  int MaxColumn = 0;
  OnUpdateItem OnItemUpdate;

  int NeedCellCount() const { return RowLimit * NeedColumn; }
  bool IsFull() const { return static_cast<int>(_children.size()) >= NeedCellCount(); }
  engine::Vector2 ScrollViewSize() const;

  void SortBasedOnScrollMovement();
  void WrapContent();
  void ForceUpdateItems();

  void OnCreate() override;
  void OnFirstRun() override;

 protected:
  virtual void OnMove(engine::WidgetPanel& panel);
  virtual void UpdateItem(engine::SceneObject& item, int index);

 private:
  friend struct grid_lines::ClipMoveAccess;
  void ResetChildPosition();

  engine::ObjectRef _transform;
  engine::ComponentRef<engine::WidgetPanel> _panel;
  engine::ComponentRef<engine::ScrollArea> _scrollView;
  std::vector<engine::ObjectRef> _children;
};
