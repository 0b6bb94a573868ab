#include "shell/ui/wrap_grid.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/runtime/scene_object.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/scroll_area.h"
#include "engine/ui/widget_panel.h"
#include "shell/ui/recycled_lines.h"

namespace Kestrel {
namespace {

// Beyond the visible area an item stays on for this many units, so one that
// is about to scroll in is already drawn.
constexpr float kCullMargin = 100;

// Names compared the way a person reads them in a list: letters without
// regard to case first, then the exact bytes to settle ties. Digits compare
// as text, so "item10" comes before "item2".
bool NameBefore(const std::string& a, const std::string& b) {
  const auto folded = [](unsigned char c) { return std::tolower(c); };
  const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
    return folded(static_cast<unsigned char>(x)) < folded(static_cast<unsigned char>(y));
  });
  const bool greater = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), [&](char x, char y) {
    return folded(static_cast<unsigned char>(x)) < folded(static_cast<unsigned char>(y));
  });
  if (less != greater) return less;
  return a < b;
}

}  // namespace

void WrapGrid::OnFirstRun() {
  InitGrid();
}

void WrapGrid::InitGrid() {
  mTrans = Owner().Ref();
  mPanel = grid_lines::NearestPanel(Owner());
  mScroll = mPanel ? mPanel->Owner().GetComponent<engine::ScrollArea>() : engine::ComponentRef<engine::ScrollArea>{};
  if (mScroll) {
    if (auto panel = mScroll->Panel()) grid_lines::ClipMoveAccess::HandClipMovesTo(*panel, *this);
  }
  mChildren = grid_lines::ChildrenOf(Owner());
  std::stable_sort(mChildren.begin(), mChildren.end(), [](const engine::ObjectRef& a, const engine::ObjectRef& b) {
    return NameBefore(a->Name(), b->Name());
  });
  if (!mScroll) return;
  if (mScroll->Movement() == engine::ScrollMovement::Horizontal) {
    mHorizontal = true;
  } else if (mScroll->Movement() == engine::ScrollMovement::Vertical) {
    mHorizontal = false;
  }
  Cull();
}

void WrapGrid::OnMove(engine::WidgetPanel& /*panel*/) {
  Cull();
}

void WrapGrid::Cull() {
  engine::SceneObject* own = mTrans.Get();
  if (own == nullptr || !mPanel) return;
  const auto [low, high] = grid_lines::ViewCornersIn(*own, *mPanel);
  const engine::Vector3 centre = (low + high) * 0.5f;
  const auto along = [this](engine::Vector3 v) { return mHorizontal ? v.x : v.y; };
  const engine::Vector2 clipOffset = mPanel->ClipOffset();
  const float shift = (mHorizontal ? clipOffset.x : clipOffset.y) - along(own->LocalPosition());
  const engine::PointerInput* input = engine::PointerInput::Find();
  for (const engine::ObjectRef& ref : mChildren) {
    engine::SceneObject* child = ref.Get();
    if (child == nullptr) continue;
    if (input != nullptr && input->IsPressed(*child)) continue;
    const float distance = (along(child->LocalPosition()) - along(centre)) + shift;
    const bool visible = along(low) - kCullMargin < distance && distance < along(high) + kCullMargin;
    engine::WidgetPanel::SetActiveUnderPanel(*child, visible);
  }
}

}  // namespace Kestrel
