#pragma once

#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/handle.h"

namespace engine {
class ScrollArea;
class SceneObject;
class WidgetPanel;
}  // namespace engine
namespace grid_lines {
struct ClipMoveAccess;
}  // namespace grid_lines

namespace Kestrel {

// Keeps one item per entry under a scroll view and saves their drawing cost:
// whenever the view scrolls, each child of the grid object is switched on
// when it lies within the visible area plus a margin of 100 units along the
// scroll axis, and off otherwise (through the panel's activation helper, so
// an item shown again draws with its current state). An item the pointer
// holds is left alone until it is released and the view moves again.
//
// The children are taken once, in `InitGrid`, sorted by name as text
// ("item10" before "item2"). Without a scroll view on the nearest panel the
// grid only collects them and never culls.
//
// Threads: main thread only; culling runs inside the panel's clip move and
// never after the grid is destroyed.
class WrapGrid : public engine::Component {
 public:
  // (Re)reads the children and the scroll view, takes over the panel's
  // clip-move handler and culls once.
  void InitGrid();
  // The children as last read by InitGrid, in their sorted order.
  const std::vector<engine::ObjectRef>& Children() const { return mChildren; }

 protected:
  void OnFirstRun() override;
  virtual void OnMove(engine::WidgetPanel& panel);

 private:
  friend struct grid_lines::ClipMoveAccess;
  void Cull();

  engine::ObjectRef mTrans;
  engine::ComponentRef<engine::WidgetPanel> mPanel;
  engine::ComponentRef<engine::ScrollArea> mScroll;
  bool mHorizontal = false;
  std::vector<engine::ObjectRef> mChildren;
};

}  // namespace Kestrel
