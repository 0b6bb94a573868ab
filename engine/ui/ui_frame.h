#pragma once

#include <vector>

#include "engine/raster/draw_call.h"
#include "engine/raster/image.h"

namespace engine {

class Runtime;
class ViewCamera;
class Widget;
class WidgetPanel;

// Putting a frame together: every panel on an active object, in draw order
// (panel depth, then scene order: parents before children, siblings in their
// order), and the draw calls of all of them.
//
// Main thread only.
std::vector<WidgetPanel*> PanelsInDrawOrder(const Runtime& runtime);

// Every widget of every panel, in the order they are drawn (the last one is
// on top).
struct DrawnWidget {
  WidgetPanel* panel = nullptr;
  Widget* widget = nullptr;
};
std::vector<DrawnWidget> WidgetsInDrawOrder(const Runtime& runtime);

std::vector<DrawCall> BuildFrameDrawCalls(const Runtime& runtime, const ViewCamera& camera);

// Clears `frame` to `background` and draws the UI into it. The frame should
// be the camera's screen size; what lies outside it is cut.
void RenderFrame(const Runtime& runtime, const ViewCamera& camera, Image& frame, Rgba8 background);

}  // namespace engine
