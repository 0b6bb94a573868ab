#include "shell/ui/recycling_grid.h"

#include "engine/runtime/scene_object.h"
#include "engine/ui/scroll_area.h"
#include "engine/ui/widget_panel.h"

using engine::SceneObject;
using engine::Vector3;

int RecyclingGrid::NeedCellCount() const {
  const grid_lines::LineAxis lines = Lines();
  return lines.perLine * lines.lines;
}

engine::Vector2 RecyclingGrid::ScrollViewSize() const {
  return _panel ? _panel->ViewSize() : engine::Vector2{};
}

void RecyclingGrid::OnCreate() {
  _transform = Owner().Ref();
}

void RecyclingGrid::OnFirstRun() {
  _panel = grid_lines::NearestPanel(Owner());
  if (_panel) {
    _scrollView = _panel->Owner().GetComponent<engine::ScrollArea>();
    grid_lines::ClipMoveAccess::HandClipMovesTo(*_panel, *this);
  }
  SortBasedOnScrollMovement();
}

void RecyclingGrid::SortBasedOnScrollMovement() {
  _children.clear();
  if (SceneObject* own = _transform.Get()) _children = grid_lines::ChildrenOf(*own);
  ResetChildPosition();
}

void RecyclingGrid::ResetChildPosition() {
  if (Lines().perLine < 1) return;  // no layout without a line length
  for (std::size_t k = 0; k < _children.size(); ++k) {
    if (SceneObject* item = _children[k].Get()) item->SetLocalPosition(LayoutPosition(static_cast<int>(k)));
  }
}

void RecyclingGrid::WrapContent() {
  const grid_lines::LineAxis lines = Lines();
  if (lines.lines >= lines.maxLine) return;  // the pool already covers every data line
  SceneObject* own = _transform.Get();
  if (own == nullptr || !_panel || lines.perLine < 1) return;
  const Vector3 centre = grid_lines::ViewCornersIn(*own, *_panel).Centre();
  const bool inRange = grid_lines::RecycleLines(_children, lines, centre,
                                                [this](SceneObject& item, int index) { UpdateItem(item, index); });
  if (_scrollView) _scrollView->restrictWithinPanel = !inRange;
}

void RecyclingGrid::ForceUpdateItems() {
  for (std::size_t k = 0; k < _children.size(); ++k) {
    if (SceneObject* item = _children[k].Get()) UpdateItem(*item, static_cast<int>(k));
  }
}

void RecyclingGrid::OnMove(engine::WidgetPanel& /*panel*/) {
  WrapContent();
}

void RecyclingGrid::UpdateItem(SceneObject& item, int index) {
  if (Lines().perLine < 1) return;
  Notify(item, index, RealIndexAt(item.LocalPosition()));
}
