#pragma once

#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/handle.h"
#include "engine/runtime/math.h"
#include "engine/ui/ui_types.h"
#include "shell/ui/recycled_lines.h"

namespace engine {
class ScrollArea;
class WidgetPanel;
}  // namespace engine

// What WrapVerticalGrid and WrapHorizontalGrid share: the cell size, the
// pool (the grid object's children in sibling order), the panel and scroll
// view found when the grid first runs, and the steps that lay the pool out,
// recycle lines and tell the callback. A derived grid says how its lines run
// (`Lines`), where item k of the pool sits, which data cell a position
// shows, and how its own callback is called.
//
// Threads: main thread only. The callback runs inside the panel's clip move
// or `ForceUpdateItems`, never after the grid is destroyed.
class RecyclingGrid : public engine::Component {
 public:
  float CellWidth = 120;
  float CellHeight = 120;

  int NeedCellCount() const;
  bool IsFull() const { return static_cast<int>(_children.size()) >= NeedCellCount(); }
  // The panel's visible view size; zero before the grid first ran.
  engine::Vector2 ScrollViewSize() const;

  // Takes the grid object's children, in sibling order, as the pool and puts
  // them at their layout positions (no callback runs).
  void SortBasedOnScrollMovement();
  // Moves the lines that scrolled too far; run on every clip movement.
  void WrapContent();
  // Tells the callback about every item of the pool.
  void ForceUpdateItems();

  void OnCreate() override;
  void OnFirstRun() override;

 protected:
  virtual void OnMove(engine::WidgetPanel& panel);
  virtual void UpdateItem(engine::SceneObject& item, int index);

  // How the lines run, from the derived grid's fields.
  virtual grid_lines::LineAxis Lines() const = 0;
  virtual engine::Vector3 LayoutPosition(int index) const = 0;
  virtual int RealIndexAt(engine::Vector3 position) const = 0;
  // Calls the derived grid's callback when one is set.
  virtual void Notify(engine::SceneObject& item, int index, int realIndex) = 0;

 private:
  friend struct grid_lines::ClipMoveAccess;
  void ResetChildPosition();

  engine::ObjectRef _transform;
  engine::ComponentRef<engine::WidgetPanel> _panel;
  engine::ComponentRef<engine::ScrollArea> _scrollView;
  std::vector<engine::ObjectRef> _children;
};
