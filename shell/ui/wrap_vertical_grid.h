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
class WrapVerticalGrid : public engine::Component {
 public:
  // The item's scene object, its position in the pool, and the data cell it
  // now shows (row x ColumnLimit + column; may lie past the end of the data).
  using OnUpdateItem = std::function<void(engine::ObjectRef go, int wrapIndex, int realIndex)>;

  float CellWidth = 120;
  float CellHeight = 120;
  int ColumnLimit = 4;  // at least 1
  int NeedRow = 7;
  int MaxRow = 0;  // the highest data row an item row may move to
  OnUpdateItem onUpdateItem;

  int NeedCellCount() const { return ColumnLimit * NeedRow; }
  bool IsFull() const { return static_cast<int>(_children.size()) >= NeedCellCount(); }
  // The panel's visible view size; zero before the grid first ran.
  engine::Vector2 ScrollViewSize() const;

  // Takes the grid object's children, in sibling order, as the pool and puts
  // them at their layout positions (no callback runs).
  void SortBasedOnScrollMovement();
  // Moves the rows that scrolled too far; run on every clip movement.
  void WrapContent();
  // Tells the callback about every item of the pool.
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
