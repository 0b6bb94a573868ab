#include "engine/ui/ui_frame.h"

#include <algorithm>

#include "engine/raster/rasterizer.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/view_camera.h"
#include "engine/ui/widget.h"
#include "engine/ui/widget_panel.h"

namespace engine {
namespace {

void CollectPanels(const SceneObject& object, std::vector<WidgetPanel*>& out) {
  if (!object.IsActive()) return;
  for (const auto& panel : object.GetComponents<WidgetPanel>()) {
    if (panel->IsEnabled()) out.push_back(panel.Get());
  }
  for (std::size_t i = 0; i < object.ChildCount(); ++i) CollectPanels(*object.Child(i), out);
}

}  // namespace

std::vector<WidgetPanel*> PanelsInDrawOrder(const Runtime& runtime) {
  std::vector<WidgetPanel*> panels;
  for (const auto& root : runtime.RootObjects()) CollectPanels(*root, panels);
  std::stable_sort(panels.begin(), panels.end(),
                   [](const WidgetPanel* a, const WidgetPanel* b) { return a->Depth() < b->Depth(); });
  return panels;
}

std::vector<DrawnWidget> WidgetsInDrawOrder(const Runtime& runtime) {
  std::vector<DrawnWidget> drawn;
  for (WidgetPanel* panel : PanelsInDrawOrder(runtime)) {
    for (Widget* widget : panel->Widgets()) drawn.push_back({panel, widget});
  }
  return drawn;
}

std::vector<DrawCall> BuildFrameDrawCalls(const Runtime& runtime, const ViewCamera& camera) {
  std::vector<DrawCall> calls;
  for (WidgetPanel* panel : PanelsInDrawOrder(runtime)) panel->BuildDrawCalls(camera, calls);
  return calls;
}

void RenderFrame(const Runtime& runtime, const ViewCamera& camera, Image& frame, Rgba8 background) {
  Clear(frame, background);
  const std::vector<DrawCall> calls = BuildFrameDrawCalls(runtime, camera);
  Rasterize(frame, calls);
}

}  // namespace engine
