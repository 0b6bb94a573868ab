#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/runtime/handle.h"
#include "engine/runtime/math.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/widget_panel.h"

// The part the two recycling grids share: a pool of items laid out in lines
// of equal cells (rows of a vertical grid, columns of a horizontal one), and
// the step that moves a line that scrolled too far from the view's centre by
// the pool's whole extent to the other end. The grids differ only in the
// axis and in how a coordinate names a line, which `LineAxis` carries.
//
// Main thread only; nothing here is kept between calls.
namespace grid_lines {

// The toolkit's panel on `object` or, failing that, on its nearest parent
// that has one; empty without one.
inline engine::ComponentRef<engine::WidgetPanel> NearestPanel(const engine::SceneObject& object) {
  for (const engine::SceneObject* at = &object; at != nullptr; at = at->Parent()) {
    if (auto panel = at->GetComponent<engine::WidgetPanel>()) return panel;
  }
  return {};
}

// The children of `object` in sibling order.
inline std::vector<engine::ObjectRef> ChildrenOf(const engine::SceneObject& object) {
  std::vector<engine::ObjectRef> children;
  children.reserve(object.ChildCount());
  for (std::size_t i = 0; i < object.ChildCount(); ++i) children.push_back(object.Child(i)->Ref());
  return children;
}

// Makes `grid.OnMove` the panel's clip-move handler, replacing any before.
// The handler holds the grid weakly: once the grid is destroyed it does
// nothing. (A friend of the grids, whose OnMove is protected.)
struct ClipMoveAccess {
  template <class Grid>
  static void HandClipMovesTo(engine::WidgetPanel& panel, Grid& grid) {
    panel.onClipMove = [self = grid.Self()](engine::WidgetPanel& moved) {
      if (auto* alive = static_cast<Grid*>(self.Get())) alive->OnMove(moved);
    };
  }
};

// Round to the nearest integer, halves to even (the default rounding mode).
inline int RoundToInt(float value) {
  return static_cast<int>(std::nearbyint(value));
}

struct LineAxis {
  bool vertical = true;  // lines are rows stacked along y (downward)
  float cellSize = 120;  // the distance between lines
  int perLine = 4;       // items per line
  int lines = 7;         // lines in the pool
  int maxLine = 0;       // the highest line number a line may move to

  float Along(const engine::Vector3& position) const { return vertical ? position.y : position.x; }
  void SetAlong(engine::Vector3& position, float value) const { (vertical ? position.y : position.x) = value; }
  // Rows are numbered downward from 0 at y = 0; columns rightward from x = 0.
  int LineAt(float coordinate) const { return RoundToInt((vertical ? -coordinate : coordinate) / cellSize); }
};

// The first and third world corner of `panel`'s visible area (opposite
// corners) in the local space of `grid`, the space its children are placed in.
struct ViewCorners {
  engine::Vector3 low;
  engine::Vector3 high;
  engine::Vector3 Centre() const { return (low + high) * 0.5f; }
};
inline ViewCorners ViewCornersIn(const engine::SceneObject& grid, const engine::WidgetPanel& panel) {
  const auto corners = panel.WorldCorners();
  const engine::Vector3 origin = grid.WorldPosition();
  const engine::Vector3 scale = grid.WorldScale();
  return {(corners[0] - origin).DividedBy(scale), (corners[2] - origin).DividedBy(scale)};
}

// Moves each line whose first item lies more than half the pool's extent
// from `centre` by the whole extent, when the line it lands on is within
// 0..maxLine, and calls `moved(item, poolIndex)` for each moved item. Returns
// whether every line that had to move could (false: the data ends there).
// A pool too small for `lines` lines moves the lines it has.
template <class Moved>
bool RecycleLines(const std::vector<engine::ObjectRef>& pool, const LineAxis& axis, engine::Vector3 centre,
                  Moved&& moved) {
  const int count = static_cast<int>(pool.size());
  const float poolLines = std::ceil(static_cast<float>(count) / static_cast<float>(axis.perLine));
  const float extent = axis.cellSize * poolLines * 0.5f;
  const float centreAlong = axis.Along(centre);
  bool inRange = true;
  for (int line = 0; line < axis.lines; ++line) {
    const int first = line * axis.perLine;
    if (first >= count) break;
    engine::SceneObject* head = pool[static_cast<std::size_t>(first)].Get();
    if (head == nullptr) continue;
    const float along = axis.Along(head->LocalPosition());
    const float distance = along - centreAlong;
    float target = 0;
    if (distance < -extent) {
      target = along + extent * 2;
    } else if (distance > extent) {
      target = along - extent * 2;
    } else {
      continue;
    }
    const int number = axis.LineAt(target);
    if (number < 0 || number > axis.maxLine) {
      inRange = false;
      continue;
    }
    for (int j = 0; j < axis.perLine; ++j) {
      const int index = first + j;
      if (index >= count) break;
      engine::SceneObject* item = pool[static_cast<std::size_t>(index)].Get();
      if (item == nullptr) continue;
      engine::Vector3 position = item->LocalPosition();
      axis.SetAlong(position, target);
      item->SetLocalPosition(position);
      moved(*item, index);
    }
  }
  return inRange;
}

}  // namespace grid_lines
