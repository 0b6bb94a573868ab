#include "shell/ui/wrap_vertical_grid.h"

#include "engine/runtime/scene_object.h"

engine::Vector3 WrapVerticalGrid::LayoutPosition(int index) const {
  const auto column = static_cast<float>(index % ColumnLimit);
  const auto row = static_cast<float>(index / ColumnLimit);
  return {CellWidth * column, -CellHeight * row, 0};
}

int WrapVerticalGrid::RealIndexAt(engine::Vector3 position) const {
  const int column = grid_lines::RoundToInt(position.x / CellWidth);
  return column - grid_lines::RoundToInt(position.y / CellHeight) * ColumnLimit;
}

void WrapVerticalGrid::Notify(engine::SceneObject& item, int index, int realIndex) {
  if (!onUpdateItem) return;
  auto callback = onUpdateItem;  // the callback may replace itself
  callback(item.Ref(), index, realIndex);
}
