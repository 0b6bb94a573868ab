#include "shell/ui/wrap_horizontal_grid.h"

#include "engine/runtime/scene_object.h"

engine::Vector3 WrapHorizontalGrid::LayoutPosition(int index) const {
  const auto column = static_cast<float>(index / RowLimit);
  const auto row = static_cast<float>(index % RowLimit);
  return {CellWidth * column, -CellHeight * row, 0};
}

int WrapHorizontalGrid::RealIndexAt(engine::Vector3 position) const {
  const int column = grid_lines::RoundToInt(position.x / CellWidth);
  return column * RowLimit - grid_lines::RoundToInt(position.y / CellHeight);
}

void WrapHorizontalGrid::Notify(engine::SceneObject& item, int index, int realIndex) {
  if (!OnItemUpdate) return;
  auto callback = OnItemUpdate;  // the callback may replace itself
  callback(item.Ref(), index, realIndex);
}
