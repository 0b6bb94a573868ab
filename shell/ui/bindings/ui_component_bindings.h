#pragma once

#include <lua.hpp>

// The binding unit of the shell's UI components. Each component class has
// `Class.Get(object)` (nil when the object has none):
//
//   WrapVerticalGrid     CellWidth, CellHeight, ColumnLimit, NeedRow, MaxRow,
//                        onUpdateItem (a function(go, wrapIndex, realIndex) or
//                        nil); read-only ScrollViewSize (.x, .y),
//                        NeedCellCount, IsFull; SortBasedOnScrollMovement(),
//                        WrapContent(), ForceUpdateItems();
//                        WrapVerticalGrid.OnUpdateItem(f) wraps f as the callback
//   Kestrel.WrapGrid     InitGrid()
//   InverseSlicedSprite  FillWidth, FillHeight, width, height, spriteName,
//                        OnFill() -> the number of vertices the fill appends
//   PositionAdapter      PositionAdapter.left, right, bottom, top (shared);
//                        HorizontalConstraint, HorizontalDistance,
//                        VerticalConstraint, VerticalDistance, RootCamera (a
//                        ViewCamera or nil), SetHorizontalConstraint(side, d),
//                        SetVerticalConstraint(side, d), RefreshPosition(),
//                        PositionAdapter.RefreshAllPositions(root, includeInactive)
//   ScreenAdapter        ScreenAdapter.GetSafeArea() -> .x, .y, .width, .height;
//                        ScreenAdapter.new()
//   ResultEffect         ChefIndex, FoodIndex, onUpdateLevelGold,
//                        onUpdateFinalGold (function(chef, food)), onAnimationEnd
//                        (function()), UpdateLevelGold(), UpdateFinalGold(),
//                        AnimationEnd(); ResultEffect.OnUpdateGold(f) and
//                        ResultEffect.OnAnimationEnd(f) wrap f as callbacks
//   ScalableDialogItem   BG (any widget or nil), Text (a TextLabel or nil),
//                        Arrow (a scene object or nil), MaxWidth, MinWidth,
//                        SizeGap (a Vector2, copied in and out), SetText(msg)
//
// and the enumerations HorizontalSide and VerticalSide.
//
// Script callbacks run on the main thread inside the component call that
// fires them; an error in one is written to the engine log with its
// traceback and the component goes on. A callback whose script state has
// closed is skipped. A component holds its callbacks' references until they
// are replaced or it is destroyed. Needs the engine's and the toolkit's units
// bound first.
namespace Kestrel {

void BindUiComponentClasses(lua_State* L);

}  // namespace Kestrel
