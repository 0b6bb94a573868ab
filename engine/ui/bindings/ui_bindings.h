#pragma once

#include <lua.hpp>

namespace engine {

// The binding unit of the UI toolkit: publishes to scripts what screens
// touch. Each component class has `Class.Get(object)` (nil when the object
// has none; PointerListener.Get adds one), and the widgets share
// width, height, depth, alpha, SetColour(r, g, b, a) and MarkAsChanged():
//
//   TextLabel       text, fontSize, overflow, maxWidth, printedWidth, printedHeight
//   AtlasSprite     spriteName, fillAmount, drawType, MakePixelPerfect()
//   TextureWidget   (the widget members)
//   WidgetPanel     depth, alpha, viewWidth, viewHeight, clipOffsetX, clipOffsetY,
//                   SetClipOffset(x, y), SetClipMove(f(panel)),
//                   WidgetPanel.SetActiveUnderPanel(object, active)
//   ScrollArea      restrictWithinPanel, movement, MoveRelative(x, y),
//                   RestrictWithinBounds(instantly) -> moved
//   PointerListener SetClick(f(object)), SetPress(f(object, pressed)),
//                   SetLongPress(f(object)), SetDrag(f(object, dx, dy)), Clear()
//   DesignRoot      fitWidth, fitHeight, UpdateScale()
//   ViewCamera      ViewCamera.Main(), screenWidth, screenHeight,
//                   SetScreenSize(width, height), sceneObject
//   PointerInput    PointerInput.PressedObject(), PointerInput.Click(path),
//                   PointerInput.Drag(path, dx, dy, frames): a press on the
//                   object at path, a move by (dx, dy) screen pixels (y up)
//                   over the next `frames` frames (default 1) and the
//                   release; true when the object is there
//   UiFrame         UiFrame.Capture(file) -> true, or nil and the reason:
//                   the UI as the main camera shows it now, as a PNG
//
// and `Widget` (the base the widget classes share, named where any widget
// is taken), `Vector2` (Vector2.new(x, y), x, y: a value, copied in and
// out), and the enumerations LabelOverflow, SpriteDrawType and
// ScrollMovement.
//
// Script callbacks run on the main thread inside the toolkit call that fires
// them; an error in one is written to the engine log with its traceback and
// the toolkit goes on. A callback whose script state has closed is skipped.
// The listener holds its callbacks' references until it is cleared or
// destroyed.
void BindUiClasses(lua_State* L);

}  // namespace engine
