#pragma once

namespace engine {
class SceneDescriptionReader;
}  // namespace engine

// Lets scene descriptions place the shell's UI components, with these
// properties (all optional):
//
//   WrapVerticalGrid    cellWidth, cellHeight, columnLimit (>= 1), needRow, maxRow
//   WrapHorizontalGrid  cellWidth, cellHeight, rowLimit (>= 1), needColumn, maxColumn
//   WrapGrid            (none)
//   InverseSlicedSprite the atlas sprite's and widget's properties
//   PositionAdapter     horizontalConstraint ("None", "Left", "Right"),
//                       horizontalDistance, verticalConstraint ("None", "Top",
//                       "Bottom"), verticalDistance, rootCamera (path of an
//                       object with a ViewCamera)
//   ScalableDialogItem  background, text, arrow (paths below the object: a
//                       widget, a label, any object), maxWidth, minWidth, sizeGap
//   ResultEffect        chefIndex, foodIndex
//   RestartGame, RealTime (none)
//
// Paths are looked up when the object is first activated, so the parts a
// description builds later (children, a camera further down) are found. A
// path that finds nothing, or finds no component of the kind wanted, is
// written to the engine log as an error naming the object and the path, and
// the field stays empty.
namespace Kestrel {

void RegisterUiComponents(engine::SceneDescriptionReader& reader);

}  // namespace Kestrel
