#include "shell/ui/wrap_horizontal_grid.h"

#include "engine/runtime/scene_object.h"
#include "engine/ui/scroll_area.h"
#include "engine/ui/widget_panel.h"
#include "shell/ui/recycled_lines.h"

using engine::SceneObject;
using engine::Vector3;

engine::Vector2 WrapHorizontalGrid::ScrollViewSize() const {
  return _panel ? _panel->ViewSize() : engine::Vector2{};
}

void WrapHorizontalGrid::OnCreate() {
  _transform = Owner().Ref();
}

void WrapHorizontalGrid::OnFirstRun() {
  _panel = grid_lines::NearestPanel(Owner());
  if (_panel) {
    _scrollView = _panel->Owner().GetComponent<engine::ScrollArea>();
    grid_lines::ClipMoveAccess::HandClipMovesTo(*_panel, *this);
  }
  SortBasedOnScrollMovement();
}

void WrapHorizontalGrid::SortBasedOnScrollMovement() {
  _children.clear();
  if (SceneObject* own = _transform.Get()) _children = grid_lines::ChildrenOf(*own);
  ResetChildPosition();
}

void WrapHorizontalGrid::ResetChildPosition() {
  if (RowLimit < 1) return;  // no layout without a column height
  for (std::size_t k = 0; k < _children.size(); ++k) {
    SceneObject* item = _children[k].Get();
    if (item == nullptr) continue;
    const int index = static_cast<int>(k);
    const auto column = static_cast<float>(index / RowLimit);
    const auto row = static_cast<float>(index % RowLimit);
    item->SetLocalPosition({CellWidth * column, -CellHeight * row, 0});
  }
}

void WrapHorizontalGrid::WrapContent() {
  if (NeedColumn >= MaxColumn) return;  // the pool already covers every data column
  SceneObject* own = _transform.Get();
  if (own == nullptr || !_panel || RowLimit < 1) return;
  const grid_lines::LineAxis axis{false, CellWidth, RowLimit, NeedColumn, MaxColumn};
  const Vector3 centre = grid_lines::ViewCornersIn(*own, *_panel).Centre();
  const bool inRange = grid_lines::RecycleLines(_children, axis, centre,
                                                [this](SceneObject& item, int index) { UpdateItem(item, index); });
  if (_scrollView) _scrollView->restrictWithinPanel = !inRange;
}

void WrapHorizontalGrid::ForceUpdateItems() {
  for (std::size_t k = 0; k < _children.size(); ++k) {
    if (SceneObject* item = _children[k].Get()) UpdateItem(*item, static_cast<int>(k));
  }
}

void WrapHorizontalGrid::OnMove(engine::WidgetPanel& /*panel*/) {
  WrapContent();
}

void WrapHorizontalGrid::UpdateItem(SceneObject& item, int index) {
  if (!OnItemUpdate || RowLimit < 1) return;
  const Vector3 position = item.LocalPosition();
  const int column = grid_lines::RoundToInt(position.x / CellWidth);
  const int realIndex = column * RowLimit - grid_lines::RoundToInt(position.y / CellHeight);
  auto callback = OnItemUpdate;  // the callback may replace itself
  callback(item.Ref(), index, realIndex);
}
